/*
 * Formats any Python number as size text; ints that fit in 64 bits are formatted exactly.
 */
#include "common/python/size_text.h"

#include "common/text/size_format.h"

namespace common::py {

std::string format_size_of(const pybind11::object& value) {
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0) return common::text::format_size(static_cast<int64_t>(v));
        // Ints below the 64-bit range come back as their digits followed by " B". Ints above it
        // are formatted as a double, which may round.
        if (overflow < 0) return pybind11::str(value).cast<std::string>() + " B";
        double d = PyLong_AsDouble(value.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw pybind11::error_already_set();
        return common::text::format_size(d);
    }
    if (PyFloat_Check(value.ptr())) return common::text::format_size(PyFloat_AsDouble(value.ptr()));
    if (PyNumber_Check(value.ptr()) && !PyUnicode_Check(value.ptr())) {
        // Any other number is read through its float conversion, and a failed conversion
        // propagates as the interpreter's exception.
        double d = PyFloat_AsDouble(value.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw pybind11::error_already_set();
        return common::text::format_size(d);
    }
    // The TypeError gives the message of comparing the value with an int.
    throw pybind11::type_error("'<' not supported between instances of '" +
                               std::string(Py_TYPE(value.ptr())->tp_name) + "' and 'int'");
}

}  // namespace common::py
