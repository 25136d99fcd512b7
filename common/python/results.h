#pragma once
// The shapes a binding hands results back in. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/python/gil.h"

namespace common::py {

// The (success flag, message) pair that callers see.
inline pybind11::tuple flag_pair(bool ok, const std::string& message) { return pybind11::make_tuple(ok, message); }

// The pair from any core result with `ok` and `message`.
template <class R>
pybind11::tuple flag_pair(const R& r) {
    return flag_pair(r.ok, r.message);
}

// A list of objects made from core values by `make`. The cyclic garbage collector is held
// back meanwhile: records hold no cycles, and collections triggered every few hundred new
// objects would otherwise rescan the growing list again and again.
template <class T, class Make>
pybind11::list list_of(const std::vector<T>& values, Make&& make) {
    const CollectorPause pause;
    pybind11::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = make(values[i]);
    return out;
}

// Puts the items of `list` in the given order: the item at place order[i] goes to place i.
// In place, each item moved once; `order` must be a permutation of the list's places.
void reorder(pybind11::list& list, const std::vector<uint32_t>& order);

}  // namespace common::py
