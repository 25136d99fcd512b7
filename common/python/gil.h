#pragma once
// Running blocking core work with the GIL released, and calling back into Python from it.
//
// Engine calls may run on daemon threads that are still inside the core when the interpreter
// shuts down. Such a thread must never run Python again: when the interpreter is finalising,
// the places below that would retake the GIL park the thread for good instead (the process
// exits around it), as the interpreter itself does with its own daemon threads in later
// versions. Taking the GIL then would end the thread with a forced unwind from inside a
// destructor or a C library's frames, which aborts the process.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/python/errors.h"

namespace common::py {

// True once the interpreter has begun to finalise.
inline bool finalizing() { return _Py_IsFinalizing() != 0; }

// Blocks the calling thread for the rest of the process.
[[noreturn]] void park_forever();

// Releases the GIL for its lifetime; retakes it at the end unless the interpreter is going
// away. The destructor may end the thread (the interpreter's way of stopping a thread that
// retakes the GIL at the last moment), so it is allowed to throw that unwinding through.
class GilRelease {
public:
    GilRelease() : state_(PyEval_SaveThread()) {}
    ~GilRelease() noexcept(false) {
        if (finalizing()) park_forever();
        PyEval_RestoreThread(state_);
    }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// Runs `f` with the GIL released; the GIL is held again when it returns or throws.
template <class F>
decltype(auto) released(F&& f) {
    GilRelease nogil;
    return std::forward<F>(f)();
}

using Progress = std::function<void(int64_t percent, const std::string& message)>;

// A progress callback for the core: takes the GIL, calls the Python callable with
// (percent, message), and turns a Python error into common::CallbackError. An empty
// function when `cb` is None.
inline Progress progress_from(pybind11::object cb) {
    if (cb.is_none()) return {};
    // Whichever copy of the function dies last drops the callable with the GIL held (or
    // leaves it to the process's end when the interpreter is already going away).
    std::shared_ptr<pybind11::object> holder(new pybind11::object(std::move(cb)), [](pybind11::object* o) {
        if (finalizing()) return;
        pybind11::gil_scoped_acquire gil;
        delete o;
    });
    return [holder](int64_t percent, const std::string& message) {
        if (finalizing()) park_forever();
        pybind11::gil_scoped_acquire gil;
        try {
            (*holder)(percent, message);
        } catch (pybind11::error_already_set& e) {
            throw to_callback_error(e);
        }
    };
}

}  // namespace common::py
