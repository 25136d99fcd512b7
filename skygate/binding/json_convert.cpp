#include "skygate/binding/json_convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text/numbers.h"

namespace py = pybind11;
using Json = nlohmann::ordered_json;

namespace skygate::binding {

py::object to_python(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return py::none();
        case Json::value_t::boolean: return py::bool_(v.get<bool>());
        case Json::value_t::number_integer: return py::int_(v.get<int64_t>());
        case Json::value_t::number_unsigned: return py::int_(v.get<uint64_t>());
        case Json::value_t::number_float: return py::float_(v.get<double>());
        case Json::value_t::string: return py::str(v.get_ref<const std::string&>());
        case Json::value_t::array: {
            py::list out;
            for (const auto& e : v) out.append(to_python(e));
            return py::object(std::move(out));
        }
        case Json::value_t::object: {
            py::dict out;
            for (auto it = v.begin(); it != v.end(); ++it) out[py::str(it.key())] = to_python(it.value());
            return py::object(std::move(out));
        }
        default: return py::none();
    }
}

namespace {

std::string type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

double finite(double d) {
    if (!std::isfinite(d)) throw py::value_error("Out of range float values are not JSON compliant");
    return d;
}

std::string key_text(py::handle k) {
    if (PyUnicode_Check(k.ptr())) return k.cast<std::string>();
    if (k.is_none()) return "null";
    if (PyBool_Check(k.ptr())) return k.ptr() == Py_True ? "true" : "false";
    if (PyLong_Check(k.ptr())) return py::str(k).cast<std::string>();
    if (PyFloat_Check(k.ptr())) return common::text::float_repr(finite(PyFloat_AsDouble(k.ptr())));
    throw py::type_error("keys must be str, int, float, bool or None, not " + type_name(k));
}

}  // namespace

namespace {

// Containers deeper than this are refused as the interpreter's JSON writer refuses them: the
// conversion recurses once per level and must not run the C stack out.
constexpr int kMaxDepth = 500;

// The containers on the way down from the top value, to refuse a cycle.
struct Descent {
    std::vector<PyObject*> open;

    Json value(py::handle obj);

    Json container(py::handle obj) {
        PyObject* p = obj.ptr();
        if (std::find(open.begin(), open.end(), p) != open.end()) throw py::value_error("Circular reference detected");
        if (static_cast<int>(open.size()) >= kMaxDepth) {
            PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while encoding a JSON object");
            throw py::error_already_set();
        }
        open.push_back(p);
        Json out;
        if (PyDict_Check(p)) {
            out = Json::object();
            for (auto item : py::reinterpret_borrow<py::dict>(obj)) out[key_text(item.first)] = value(item.second);
        } else {
            out = Json::array();
            for (auto e : obj) out.push_back(value(e));
        }
        open.pop_back();
        return out;
    }
};

Json Descent::value(py::handle obj) {
    PyObject* p = obj.ptr();
    if (obj.is_none()) return nullptr;
    if (PyBool_Check(p)) return p == Py_True;
    if (PyLong_Check(p)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
        if (overflow == 0) return static_cast<int64_t>(v);
        unsigned long long u = PyLong_AsUnsignedLongLong(p);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw py::value_error("integer too large to store: " + py::str(obj).cast<std::string>());
        }
        return static_cast<uint64_t>(u);
    }
    if (PyFloat_Check(p)) return finite(PyFloat_AsDouble(p));
    if (PyUnicode_Check(p)) return obj.cast<std::string>();
    if (PyDict_Check(p) || PyList_Check(p) || PyTuple_Check(p)) return container(obj);
    throw py::type_error("Object of type " + type_name(obj) + " is not JSON serializable");
}

}  // namespace

Json json_from(py::handle obj) { return Descent{}.value(obj); }

}  // namespace skygate::binding
