/*
 * Checks the caller's `failures` argument and appends each core failure to it as a (file name
 * text, reason text) tuple.
 */
#include "common/python/file_failures.h"

#include "common/python/fs_text.h"

namespace common::py {

namespace pyb = pybind11;

std::optional<pyb::list> failures_argument(pyb::handle value) {
    if (value.is_none()) return std::nullopt;
    // List subclasses pass as well; the list is borrowed, so appends reach the caller's own
    // object.
    if (!PyList_Check(value.ptr())) {
        PyErr_Format(PyExc_TypeError, "failures must be a list, not %s", Py_TYPE(value.ptr())->tp_name);
        throw pyb::error_already_set();
    }
    return pyb::reinterpret_borrow<pyb::list>(value);
}

void append_failures(std::optional<pyb::list>& list, const FileFailures& failures) {
    // None was given: failures are dropped.
    if (!list) return;
    for (const FileFailure& f : failures) {
        list->append(pyb::make_tuple(fs_text(f.name), message_text(f.reason)));
    }
}

}  // namespace common::py
