#pragma once
// Running blocking core work with the GIL released, and calling back into Python from it.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/python/errors.h"

namespace common::py {

// Runs `f` with the GIL released; the GIL is held again when it returns or throws.
template <class F>
decltype(auto) released(F&& f) {
    pybind11::gil_scoped_release nogil;
    return std::forward<F>(f)();
}

using Progress = std::function<void(int64_t percent, const std::string& message)>;

// A progress callback for the core: takes the GIL, calls the Python callable with
// (percent, message), and turns a Python error into common::CallbackError. An empty
// function when `cb` is None.
inline Progress progress_from(pybind11::object cb) {
    if (cb.is_none()) return {};
    // Whichever copy of the function dies last drops the callable with the GIL held.
    std::shared_ptr<pybind11::object> holder(new pybind11::object(std::move(cb)), [](pybind11::object* o) {
        pybind11::gil_scoped_acquire gil;
        delete o;
    });
    return [holder](int64_t percent, const std::string& message) {
        pybind11::gil_scoped_acquire gil;
        try {
            (*holder)(percent, message);
        } catch (pybind11::error_already_set& e) {
            throw to_callback_error(e);
        }
    };
}

}  // namespace common::py
