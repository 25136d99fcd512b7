#pragma once
// The shapes a binding hands results back in. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "common/result.h"

namespace common::py {

// The (success flag, message) pair that callers see.
inline pybind11::tuple flag_pair(bool ok, const std::string& message) {
    return pybind11::make_tuple(ok, message_text(message));
}

// The text a success shows in the pair: what was done, or the value when it is a text.
inline const std::string& success_text(const common::Done& done) { return done.message; }
inline const std::string& success_text(const std::string& text) { return text; }

// The pair of a core result: (True, the object `make` turns the value into) or (False, the
// error's message).
template <class T, class Make>
pybind11::tuple flag_pair(const common::Result<T>& r, Make&& make) {
    if (!r) return flag_pair(false, r.error().message);
    return pybind11::make_tuple(true, make(*r));
}

// The pair of a core result: (True, the success's text) or (False, the error's message).
template <class T>
pybind11::tuple flag_pair(const common::Result<T>& r) {
    return flag_pair(r, [](const T& value) { return message_text(success_text(value)); });
}

// The pair of a core result whose texts may hold file names: bytes that are not UTF-8 come
// back as the interpreter's surrogate escapes (fs_text) instead of failing.
template <class T>
pybind11::tuple fs_flag_pair(const common::Result<T>& r) {
    return pybind11::make_tuple(r.ok(), fs_text(r ? success_text(*r) : r.error().message));
}

// The pair of a result without a value: (True, `success`) or (False, the error's message).
inline pybind11::tuple flag_pair(const common::Result<void>& r, const std::string& success = {}) {
    return flag_pair(r.ok(), r ? success : r.error().message);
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
