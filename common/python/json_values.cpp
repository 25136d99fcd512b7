/*
 * Converts between nlohmann ordered JSON values and Python objects. json_to_python recurses over
 * the JSON tree. python_to_json walks Python values strictly, raising the json module's kinds of
 * errors for unserialisable types, non-finite floats, cycles and too much depth. lenient_json
 * instead turns what it cannot represent into null and skips unusable keys.
 */
#include "common/python/json_values.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text/numbers.h"

namespace pyb = pybind11;
using Json = nlohmann::ordered_json;

namespace common::py {

pyb::object json_to_python(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return pyb::none();
        case Json::value_t::boolean: return pyb::bool_(v.get<bool>());
        case Json::value_t::number_integer: return pyb::int_(v.get<int64_t>());
        // Signed and unsigned kinds are kept apart so that values above INT64_MAX come across
        // exact.
        case Json::value_t::number_unsigned: return pyb::int_(v.get<uint64_t>());
        case Json::value_t::number_float: return pyb::float_(v.get<double>());
        case Json::value_t::string: return pyb::str(v.get_ref<const std::string&>());
        case Json::value_t::array: {
            pyb::list out;
            for (const auto& e : v) out.append(json_to_python(e));
            return pyb::object(std::move(out));
        }
        case Json::value_t::object: {
            pyb::dict out;
            // ordered_json keeps the input's key order, and the dict keeps insertion order, so the
            // order survives.
            for (auto it = v.begin(); it != v.end(); ++it) out[pyb::str(it.key())] = json_to_python(it.value());
            return pyb::object(std::move(out));
        }
        // Remaining kinds, such as binary or discarded values, become None.
        default: return pyb::none();
    }
}

namespace {

std::string type_name(pyb::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

double finite(double d) {
    if (!std::isfinite(d)) throw pyb::value_error("Out of range float values are not JSON compliant");
    return d;
}

std::string key_text(pyb::handle k) {
    if (PyUnicode_Check(k.ptr())) return k.cast<std::string>();
    if (k.is_none()) return "null";
    // Booleans are checked before integers because bool is an int subclass; otherwise True would
    // become "1".
    if (PyBool_Check(k.ptr())) return k.ptr() == Py_True ? "true" : "false";
    if (PyLong_Check(k.ptr())) return pyb::str(k).cast<std::string>();
    // A float key must be finite; it is then written by float_repr.
    if (PyFloat_Check(k.ptr())) return common::text::float_repr(finite(PyFloat_AsDouble(k.ptr())));
    throw pyb::type_error("keys must be str, int, float, bool or None, not " + type_name(k));
}

}  // namespace

namespace {

// Containers deeper than this are refused as the interpreter's JSON writer refuses them: the
// conversion recurses once per level and must not run the C stack out.
constexpr int kMaxDepth = 500;

// The containers on the way down from the top value, to refuse a cycle.
struct Descent {
    // Only the containers on the current path: each is popped when left, so one list reached twice
    // by siblings is accepted, while a container inside itself is refused.
    std::vector<PyObject*> open;

    Json value(pyb::handle obj);

    Json container(pyb::handle obj) {
        PyObject* p = obj.ptr();
        if (std::find(open.begin(), open.end(), p) != open.end()) throw pyb::value_error("Circular reference detected");
        // open.size() is the current depth, so at most 500 containers nest; the 501st raises
        // RecursionError.
        if (static_cast<int>(open.size()) >= kMaxDepth) {
            PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while encoding a JSON object");
            throw pyb::error_already_set();
        }
        open.push_back(p);
        Json out;
        if (PyDict_Check(p)) {
            out = Json::object();
            // Keys are coerced to text, so 1 and "1" in one dict both become "1" and the later
            // value wins.
            for (auto item : pyb::reinterpret_borrow<pyb::dict>(obj)) out[key_text(item.first)] = value(item.second);
        } else {
            out = Json::array();
            for (auto e : obj) out.push_back(value(e));
        }
        open.pop_back();
        return out;
    }
};

Json Descent::value(pyb::handle obj) {
    PyObject* p = obj.ptr();
    if (obj.is_none()) return nullptr;
    if (PyBool_Check(p)) return p == Py_True;
    if (PyLong_Check(p)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
        if (overflow == 0) return static_cast<int64_t>(v);
        // Only reached on overflow: 2**63 still fits as unsigned, while 2**64 or anything below
        // INT64_MIN fails there and becomes ValueError.
        unsigned long long u = PyLong_AsUnsignedLongLong(p);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw pyb::value_error("integer too large to store: " + pyb::str(obj).cast<std::string>());
        }
        return static_cast<uint64_t>(u);
    }
    if (PyFloat_Check(p)) return finite(PyFloat_AsDouble(p));
    if (PyUnicode_Check(p)) return obj.cast<std::string>();
    // Subclasses of dict, list and tuple are accepted; any other type raises TypeError.
    if (PyDict_Check(p) || PyList_Check(p) || PyTuple_Check(p)) return container(obj);
    throw pyb::type_error("Object of type " + type_name(obj) + " is not JSON serializable");
}

Json lenient_value(pyb::handle obj, int depth) {
    PyObject* p = obj.ptr();
    // Beyond 100 levels the whole subtree becomes null instead of failing.
    if (depth > 100) return nullptr;
    if (PyBool_Check(p)) return p == Py_True;
    if (PyLong_Check(p)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
        // -1 with an error set marks a failed conversion; integers outside int64 become null
        // rather than unsigned.
        if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return static_cast<int64_t>(v);
        PyErr_Clear();
        return nullptr;
    }
    // Floats are taken unchecked, NaN and infinities included.
    if (PyFloat_Check(p)) return PyFloat_AsDouble(p);
    if (PyUnicode_Check(p)) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(p, &n);
        // Text that cannot be encoded as UTF-8, such as a lone surrogate, becomes null.
        if (s == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        return std::string(s, static_cast<std::size_t>(n));
    }
    if (PyDict_Check(p)) {
        Json out = Json::object();
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(p, &pos, &key, &value)) {
            // Keys that are not text are skipped, not coerced as in the strict path.
            if (!PyUnicode_Check(key)) continue;
            Py_ssize_t n = 0;
            const char* k = PyUnicode_AsUTF8AndSize(key, &n);
            if (k == nullptr) {
                PyErr_Clear();
                continue;
            }
            out[std::string(k, static_cast<std::size_t>(n))] = lenient_value(value, depth + 1);
        }
        return out;
    }
    if (PyList_Check(p) || PyTuple_Check(p)) {
        Json out = Json::array();
        for (auto e : obj) out.push_back(lenient_value(e, depth + 1));
        return out;
    }
    return nullptr;
}

}  // namespace

// A fresh Descent per call, so the path of open containers starts empty.
Json python_to_json(pyb::handle obj) { return Descent{}.value(obj); }

Json lenient_json(pyb::handle obj) { return lenient_value(obj, 0); }

}  // namespace common::py
