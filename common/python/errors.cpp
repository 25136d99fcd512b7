#include "common/python/errors.h"

#include <mutex>

namespace common::py {

namespace pyb = pybind11;

void raise_os_error(const OsError& e) {
    pyb::object exc;
    if (e.filename().empty()) {
        exc = pyb::reinterpret_steal<pyb::object>(
            PyObject_CallFunction(PyExc_OSError, "is", e.error_number(), e.strerror_text().c_str()));
    } else if (e.filename2().empty()) {
        exc = pyb::reinterpret_steal<pyb::object>(PyObject_CallFunction(
            PyExc_OSError, "iss", e.error_number(), e.strerror_text().c_str(), e.filename().c_str()));
    } else {
        exc = pyb::reinterpret_steal<pyb::object>(
            PyObject_CallFunction(PyExc_OSError, "issis", e.error_number(), e.strerror_text().c_str(),
                                  e.filename().c_str(), 0, e.filename2().c_str()));
    }
    if (!exc) throw pyb::error_already_set();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw pyb::error_already_set();
}

void raise_callback_error(const CallbackError& e) {
    if (auto err = std::static_pointer_cast<pyb::error_already_set>(e.payload())) {
        err->restore();
        throw pyb::error_already_set();
    }
    throw std::runtime_error(e.what());
}

CallbackError to_callback_error(pyb::error_already_set& e) {
    std::string text = pyb::str(e.value());
    auto payload = std::make_shared<pyb::error_already_set>(std::move(e));
    return CallbackError(std::move(text), payload);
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
