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

#include "common/progress.h"
#include "common/python/errors.h"
#include "common/python/fs_text.h"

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

// A Python object that core values (callbacks, opaque handles) may carry to any thread:
// whichever owner drops it last does so with the GIL held, or leaves it to the process's end
// when the interpreter is already going away.
inline std::shared_ptr<pybind11::object> hold(pybind11::object o) {
    return std::shared_ptr<pybind11::object>(new pybind11::object(std::move(o)), [](pybind11::object* p) {
        if (finalizing()) return;
        pybind11::gil_scoped_acquire gil;
        delete p;
    });
}

// Runs `f` (which calls into Python) with the GIL taken for the call only, from any thread;
// a Python error becomes common::CallbackError. A thread that comes here while the
// interpreter is finalising parks for good.
template <class F>
decltype(auto) with_gil(F&& f) {
    if (finalizing()) park_forever();
    pybind11::gil_scoped_acquire gil;
    try {
        return std::forward<F>(f)();
    } catch (pybind11::error_already_set& e) {
        throw to_callback_error(e);
    }
}

// Keeps the interpreter's cycle collector from running for its lifetime, for code that makes
// many objects without cycles (each allocation would otherwise count towards a collection that
// walks them all); the collector's earlier state comes back at the end.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

// A progress callback for the core: takes the GIL, calls the Python callable with
// (percent, message) (a name in the message that is not UTF-8 shown escaped), and turns a
// Python error into common::CallbackError. An empty function when `cb` is None.
inline common::Progress progress_from(pybind11::object cb) {
    if (cb.is_none()) return {};
    std::shared_ptr<pybind11::object> holder = hold(std::move(cb));
    return [holder](int64_t percent, const std::string& message) {
        with_gil([&] { (*holder)(percent, message_text(message)); });
    };
}

}  // namespace common::py
