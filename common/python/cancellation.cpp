#include "common/python/cancellation.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/python/gil.h"

namespace common::py {

namespace pyb = pybind11;

// The objects behind the Python classes. Not in an anonymous namespace: both modules must name
// the same types, for pybind11 finds a class made by the other module by the type's name.
namespace cancellation_objects {

// The C++ object behind a Python Cancellation.
struct CancelObject {
    // Asks `source` to stop (on the thread whose stop request runs it).
    struct Forward {
        std::stop_source source;
        void operator()() noexcept { source.request_stop(); }
    };

    std::stop_source source;
    // Set for a cancellation made to follow another stop token (StopScope).
    std::unique_ptr<std::stop_callback<Forward>> follows;
};

// What scope() hands out: a context manager that sets the context variable on entry and
// resets it on exit.
struct ScopeObject {
    pyb::object cancellation;
    pyb::object token;  // None while not entered
};

}  // namespace cancellation_objects

namespace {

using cancellation_objects::CancelObject;
using cancellation_objects::ScopeObject;

// The key of the shared data that holds the context variable.
constexpr const char* kSharedKey = "skorvin.cancellation.context_var";

PyObject* context_var() {
    auto* var = static_cast<PyObject*>(pyb::get_shared_data(kSharedKey));
    if (var == nullptr) throw std::runtime_error("the Cancellation class was never made");
    return var;
}

pyb::object enter(ScopeObject& scope) {
    if (!scope.token.is_none()) throw pyb::value_error("this scope is already entered");
    PyObject* token = PyContextVar_Set(context_var(), scope.cancellation.ptr());
    if (token == nullptr) throw pyb::error_already_set();
    scope.token = pyb::reinterpret_steal<pyb::object>(token);
    return scope.cancellation;
}

void leave(ScopeObject& scope) {
    if (scope.token.is_none()) throw pyb::value_error("this scope was not entered");
    pyb::object token = std::exchange(scope.token, pyb::none());
    if (PyContextVar_Reset(context_var(), token.ptr()) < 0) throw pyb::error_already_set();
}

void cancel(CancelObject& c) {
    // Stop callbacks run here, on this thread: they only wake waits, but never with the GIL.
    released([&] { c.source.request_stop(); });
}

void make_class(pyb::module_& m) {
    pyb::class_<CancelObject> cls(m, "Cancellation",
                                  "Stops the engines' long operations that run under it: cancel() asks them to stop, "
                                  "scope() makes it the current cancellation of a with block.");
    cls.def(pyb::init<>());
    cls.def("cancel", &cancel, "Asks every operation under this cancellation to stop; returns at once.");
    cls.def_property_readonly(
        "cancelled", [](const CancelObject& c) { return c.source.stop_requested(); }, "Whether cancel() was called.");
    cls.def(
        "scope", [](pyb::object self) { return ScopeObject{std::move(self), pyb::none()}; },
        "A context manager making this the current cancellation of the calling context for its block.");
    pyb::class_<ScopeObject>(cls, "Scope", "The block of code during which a Cancellation is the current one.")
        .def("__enter__", &enter)
        .def("__exit__", [](ScopeObject& s, const pyb::args&) {
            leave(s);
            return false;
        });
    cls.attr("__module__") = "skygate";

    PyObject* var = PyContextVar_New("skorvin_cancellation", nullptr);
    if (var == nullptr) throw pyb::error_already_set();
    pyb::set_shared_data(kSharedKey, var);  // one reference, kept for the process
}

}  // namespace

void add_cancellation_class(pyb::module_& m) {
    if (auto* existing = pyb::detail::get_type_info(typeid(CancelObject))) {
        m.attr("Cancellation") = pyb::handle(reinterpret_cast<PyObject*>(existing->type));
        return;
    }
    make_class(m);
}

using cancellation_objects::CancelObject;

std::stop_token current_stop() {
    PyObject* value = nullptr;
    if (PyContextVar_Get(context_var(), nullptr, &value) < 0) throw pyb::error_already_set();
    if (value == nullptr) return {};
    auto current = pyb::reinterpret_steal<pyb::object>(value);
    if (current.is_none()) return {};
    return current.cast<CancelObject&>().source.get_token();
}

StopScope::StopScope(const std::stop_token& stop) : token_(pyb::none()) {
    if (!stop.stop_possible()) return;
    auto follower = std::make_unique<CancelObject>();
    follower->follows = std::make_unique<std::stop_callback<CancelObject::Forward>>(
        stop, CancelObject::Forward{follower->source});
    pyb::object cancellation = pyb::cast(std::move(follower));
    PyObject* token = PyContextVar_Set(context_var(), cancellation.ptr());
    if (token == nullptr) throw pyb::error_already_set();
    token_ = pyb::reinterpret_steal<pyb::object>(token);
}

StopScope::~StopScope() {
    if (token_.is_none()) return;
    if (PyContextVar_Reset(context_var(), token_.ptr()) < 0) PyErr_Clear();
}

}  // namespace common::py
