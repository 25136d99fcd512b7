#include "common/python/errors.h"

#include <mutex>

#include "common/python/fs_text.h"

namespace common::py {

namespace pyb = pybind11;

namespace {

// A file name as the interpreter decodes file names (bytes that are not UTF-8 survive as
// surrogate escapes).
pyb::object file_name(const std::string& name) { return pyb::reinterpret_steal<pyb::object>(new_fs_text(name)); }

}  // namespace

void raise_os_error(const OsError& e) {
    pyb::object exc;
    pyb::object text = pyb::str(e.strerror_text());
    if (e.filename().empty()) {
        exc = pyb::reinterpret_steal<pyb::object>(
            PyObject_CallFunction(PyExc_OSError, "iO", e.error_number(), text.ptr()));
    } else if (e.filename2().empty()) {
        pyb::object name = file_name(e.filename());
        if (!name) throw pyb::error_already_set();
        exc = pyb::reinterpret_steal<pyb::object>(
            PyObject_CallFunction(PyExc_OSError, "iOO", e.error_number(), text.ptr(), name.ptr()));
    } else {
        pyb::object name = file_name(e.filename());
        pyb::object name2 = file_name(e.filename2());
        if (!name || !name2) throw pyb::error_already_set();
        exc = pyb::reinterpret_steal<pyb::object>(PyObject_CallFunction(
            PyExc_OSError, "iOOiO", e.error_number(), text.ptr(), name.ptr(), 0, name2.ptr()));
    }
    if (!exc) throw pyb::error_already_set();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw pyb::error_already_set();
}

pyb::str exception_text(const pyb::error_already_set& e) {
    pyb::handle value = e.value();
    if (e.matches(pyb::module_::import("subprocess").attr("TimeoutExpired"))) {
        // A program that ran out of time: named, without the interpreter's English.
        pyb::object cmd = value.attr("cmd");
        pyb::object program = cmd;
        if ((pyb::isinstance<pyb::list>(cmd) || pyb::isinstance<pyb::tuple>(cmd)) && pyb::len(cmd) > 0)
            program = cmd[pyb::int_(0)];
        return pyb::str("'{}' {:g} saniye içinde bitmedi (zaman aşımı)").format(program, value.attr("timeout"));
    }
    if (e.matches(PyExc_OSError)) {
        pyb::object err = pyb::getattr(value, "errno", pyb::none());
        pyb::object text = pyb::getattr(value, "strerror", pyb::none());
        if (!err.is_none() && !text.is_none()) {
            pyb::object name = pyb::getattr(value, "filename", pyb::none());
            if (name.is_none()) return pyb::str(text);
            return pyb::str("{}: {!r}").format(text, name);
        }
    }
    return pyb::str(value);
}

void raise_callback_error(const CallbackError& e) {
    // The payload is always the error_already_set made by to_callback_error. Its exception
    // object (which carries its own traceback) is raised again; this may happen more than once
    // for copies of one error, which restore() would not allow.
    if (auto err = std::static_pointer_cast<pyb::error_already_set>(e.payload())) {
        PyObject* value = err->value().ptr();
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value)), value);
        throw pyb::error_already_set();
    }
    throw std::runtime_error(e.what());
}

CallbackError to_callback_error(pyb::error_already_set& e) {
    std::string text = pyb::str(e.value());
    const bool ordinary = e.matches(PyExc_Exception);
    // The error may be dropped on a background thread (a watcher's pass catches it) while the
    // interpreter is going away: it is left to the process's end then, as dropping it would
    // retake the GIL.
    std::shared_ptr<pyb::error_already_set> payload(new pyb::error_already_set(std::move(e)),
                                                    [](pyb::error_already_set* p) {
                                                        if (_Py_IsFinalizing() == 0) delete p;
                                                    });
    return CallbackError(std::move(text), payload, ordinary);
}

void register_error_translators() {
    static std::once_flag once;
    std::call_once(once, [] {
        pyb::register_exception_translator([](std::exception_ptr p) {
            try {
                if (p) std::rethrow_exception(p);
            } catch (const OsError& e) {
                try {
                    raise_os_error(e);
                } catch (pyb::error_already_set& err) {
                    err.restore();
                }
            } catch (const CallbackError& e) {
                try {
                    raise_callback_error(e);
                } catch (pyb::error_already_set& err) {
                    err.restore();
                }
            }
        });
    });
}

}  // namespace common::py
