#pragma once
// The shapes a binding hands results back in. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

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
    const int was_enabled = PyGC_Disable();
    pybind11::list out(values.size());
    try {
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = make(values[i]);
    } catch (...) {
        if (was_enabled) PyGC_Enable();
        throw;
    }
    if (was_enabled) PyGC_Enable();
    return out;
}

}  // namespace common::py
