/*
 * Applies a permutation to a Python list in place, after checking its length and that each place
 * is named exactly once.
 */
#include "common/python/results.h"

namespace common::py {

void reorder(pybind11::list& list, const std::vector<uint32_t>& order) {
    PyObject* l = list.ptr();
    const std::size_t n = order.size();
    if (static_cast<std::size_t>(PyList_GET_SIZE(l)) != n) throw pybind11::value_error("an order of another length");
    std::vector<bool> named(n);
    for (uint32_t from : order) {
        if (from >= n || named[from]) throw pybind11::value_error("not an order of the list's places");
        named[from] = true;
    }
    std::vector<bool> placed(n);
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start]) continue;
        // One cycle of the permutation: each place takes the item of the place it names.
        PyObject* first = PyList_GET_ITEM(l, start);
        // Walks one cycle: each place takes the item of the place it names, and the last takes the
        // saved first item. With order {2,0,1} on [a,b,c], place 0 takes c, place 2 takes b, and
        // place 1 takes a, which gives [c,a,b].
        for (std::size_t to = start;;) {
            placed[to] = true;
            const std::size_t from = order[to];
            if (from == start) {
                // PyList_SET_ITEM neither releases the old item nor adds a reference, so moving
                // the pointers keeps each count unchanged.
                PyList_SET_ITEM(l, to, first);
                break;
            }
            PyList_SET_ITEM(l, to, PyList_GET_ITEM(l, from));
            to = from;
        }
    }
}

}  // namespace common::py
