/*
 * Converts arguments from the interpreter into C++ values. Each function uses the interpreter's
 * own checks and error texts, and every failure raises an interpreter exception.
 */
#include "common/python/arguments.h"

#include <cmath>

#include "common/python/fs_text.h"
#include "common/python/json_values.h"

namespace pyb = pybind11;

namespace common::py {

std::string path_text(pyb::handle obj) {
    // PyOS_FSPath returns a new reference, or null with an exception already set.
    auto p = pyb::reinterpret_steal<pyb::object>(PyOS_FSPath(obj.ptr()));
    if (!p) throw pyb::error_already_set();
    // A bytes path passes os.fspath but is rejected here.
    if (!PyUnicode_Check(p.ptr())) {
        throw pyb::type_error(std::string("expected str or os.PathLike object returning str, not ") +
                              Py_TYPE(p.ptr())->tp_name);
    }
    // The file system's bytes: a name that is not UTF-8 comes as the interpreter's surrogate
    // escapes (os.fsencode), as os.listdir hands it out.
    std::string text = fs_bytes(p);
    if (text.find('\0') != std::string::npos) throw pyb::value_error("embedded null byte");
    return text;
}

std::string text_arg(pyb::handle value, const char* name) {
    if (!PyUnicode_Check(value.ptr()))
        throw pyb::type_error(std::string(name) + " must be str, not " + Py_TYPE(value.ptr())->tp_name);
    return value.cast<std::string>();
}

nlohmann::ordered_json mapping_arg(pyb::handle obj, const char* what) {
    pyb::object abc = pyb::module_::import("collections.abc").attr("Mapping");
    if (!pyb::isinstance(obj, abc)) {
        throw pyb::type_error(std::string(what) + " must be a mapping, not " + Py_TYPE(obj.ptr())->tp_name);
    }
    // Any other Mapping is first copied into a dict, so python_to_json only ever sees dicts.
    if (PyDict_Check(obj.ptr())) return python_to_json(obj);
    return python_to_json(pyb::dict(pyb::reinterpret_borrow<pyb::object>(obj)));
}

std::vector<std::pair<std::string, std::string>> text_pairs(pyb::handle obj) {
    std::vector<std::pair<std::string, std::string>> out;
    pyb::object items = obj.attr("items")();
    for (auto kv : items) {
        auto t = kv.cast<pyb::tuple>();
        // Keys and values go through str(), so {1: 2} gives ("1", "2").
        out.emplace_back(pyb::str(t[0]).cast<std::string>(), pyb::str(t[1]).cast<std::string>());
    }
    return out;
}

double number_arg(pyb::handle value) { return pyb::float_(pyb::reinterpret_borrow<pyb::object>(value)).cast<double>(); }

double seconds_or_zero(pyb::handle value) {
    // bool passes the int check, so True gives 1.0; str and None give 0.0.
    if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr())) return 0.0;
    const double d = PyFloat_AsDouble(value.ptr());
    // A result of -1.0 is only a failure when an error is set, as with 10**400.
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // an int beyond a float's range
        return 0.0;
    }
    // inf and nan also give 0.0.
    return std::isfinite(d) ? d : 0.0;
}

bool truth_of(pyb::handle value) {
    const int r = PyObject_IsTrue(value.ptr());
    // PyObject_IsTrue returns -1 when __bool__ or __len__ raised.
    if (r < 0) throw pyb::error_already_set();
    return r != 0;
}

}  // namespace common::py
