// OneDriveEngine: drive paths, drive-item parsing and the folder listing.
#include <nlohmann/json.hpp>

#include "common/python/gil.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/records.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/folder_listing.h"
#include "skygate/drive/remote_path.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

namespace {

using Json = nlohmann::ordered_json;

// A decoded JSON value as the parser reads it. Values outside JSON's types (bytes, objects,
// integers beyond 64 bits, text that is not valid Unicode) become null, and keys that are not
// text are skipped: the parser then gives those members their defaults.
Json lenient_json(py::handle obj, int depth = 0) {
    PyObject* p = obj.ptr();
    if (depth > 100) return nullptr;
    if (PyBool_Check(p)) return p == Py_True;
    if (PyLong_Check(p)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
        if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return static_cast<int64_t>(v);
        PyErr_Clear();
        return nullptr;
    }
    if (PyFloat_Check(p)) return PyFloat_AsDouble(p);
    if (PyUnicode_Check(p)) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(p, &n);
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
            if (!PyUnicode_Check(key)) continue;
            Py_ssize_t n = 0;
            const char* k = PyUnicode_AsUTF8AndSize(key, &n);
            if (k == nullptr) {
                PyErr_Clear();
                continue;
            }
            out[std::string(k, static_cast<std::size_t>(n))] = lenient_json(value, depth + 1);
        }
        return out;
    }
    if (PyList_Check(p) || PyTuple_Check(p)) {
        Json out = Json::array();
        for (auto e : obj) out.push_back(lenient_json(e, depth + 1));
        return out;
    }
    return nullptr;
}

}  // namespace

void add_drive_listing_methods(EngineClass& cls) {
    cls.def_static(
        "_encode_remote_path", [](const std::string& remote_path) { return drive::encode_remote_path(remote_path); },
        py::arg("remote_path"));
    cls.def(
        "_parse_drive_item",
        [](EngineObject&, py::handle item, const std::string& parent_path) {
            if (!PyDict_Check(item.ptr())) {
                throw py::type_error(std::string("item must be a dict, not ") + Py_TYPE(item.ptr())->tp_name);
            }
            return to_python(drive::parse_drive_item(lenient_json(item), parent_path));
        },
        py::arg("item"), py::arg("parent_path") = "/");
    cls.def(
        "list_folder",
        [](EngineObject& self, const std::string& remote_path) -> py::tuple {
            auto r = released([&] { return drive::list_folder(*self.engine, remote_path); });
            if (!r.ok) return py::make_tuple(false, r.message);
            return py::make_tuple(true, records_of(r.items));
        },
        py::arg("remote_path") = "/");
}

}  // namespace skygate::binding
