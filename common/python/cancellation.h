#pragma once
// Cancellation: how a caller stops the long operations of both engine modules.
//
//   c = skygate.Cancellation()          # crosslink.Cancellation is the very same class
//   with c.scope():                     # c becomes the current cancellation of this context
//       engine.download_item(item, dest)  # ... and c.cancel() from any thread stops it
//
// `cancel()` asks every operation that runs under the cancellation to stop (it returns at
// once), `cancelled` tells whether that was asked, `scope()` gives a context manager that
// makes the cancellation the current one of the calling thread's contextvars context for its
// block. Each engine operation reads the current cancellation when it is called (current_stop
// below) and hands its stop token to the core; an operation called outside any scope runs to
// its end.
//
// Both modules link this code statically, yet there is one class and one context variable per
// process: whichever module is imported first makes them, and they are found again through
// pybind11's data shared between modules (same compiler and pybind11, as both are built here).
// Every function here is called with the GIL held.
#include <pybind11/pybind11.h>

#include <stop_token>

namespace common::py {

// Binds `Cancellation` into `m`, making the class (and its context variable) on first use.
void add_cancellation_class(pybind11::module_& m);

// The stop token of the calling thread's current cancellation, or a token that never stops
// when no cancellation is in scope.
std::stop_token current_stop();

// For its lifetime, makes a cancellation that follows `stop` (it is cancelled once `stop` is
// asked to stop) the current one of the calling thread's context, so that the engine calls
// made meanwhile from Python on this thread stop with `stop`; a token that can never stop
// changes nothing. Made and destroyed with the GIL held, on one thread, strictly nested.
class StopScope {
public:
    explicit StopScope(const std::stop_token& stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    pybind11::object token_;  // of the context variable's set(), to reset it; None: nothing set
};

}  // namespace common::py
