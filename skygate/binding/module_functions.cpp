// format_size, classify_file_category, open_path.
#include "common/python/gil.h"
#include "common/python/results.h"
#include "skygate/account/functions.h"
#include "skygate/account/windows_shell.h"
#include "skygate/binding/binding.h"

namespace py = pybind11;

namespace skygate::binding {

std::string format_size_of(const py::object& value) {
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0) return format_size(static_cast<int64_t>(v));
        if (overflow < 0) return py::str(value).cast<std::string>() + " B";
        double d = PyLong_AsDouble(value.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return format_size(d);
    }
    if (PyFloat_Check(value.ptr())) return format_size(PyFloat_AsDouble(value.ptr()));
    if (PyNumber_Check(value.ptr()) && !PyUnicode_Check(value.ptr())) {
        double d = PyFloat_AsDouble(value.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return format_size(d);
    }
    throw py::type_error("'<' not supported between instances of '" +
                         std::string(Py_TYPE(value.ptr())->tp_name) + "' and 'int'");
}

namespace {

std::string text_of(const py::object& value) {
    if (PyUnicode_Check(value.ptr())) return value.cast<std::string>();
    return py::module_::import("os").attr("fspath")(value).cast<std::string>();
}

}  // namespace

void add_functions(py::module_& m) {
    m.def("format_size", &format_size_of, py::arg("num_bytes"),
          "Byte count as display text: '0 B', '1.5 KB', '14.90 GB'.");
    m.def(
        "classify_file_category",
        [](const py::object& name, const py::object& is_folder) {
            return classify_file_category(text_of(name), py::bool_(is_folder));
        },
        py::arg("name"), py::arg("is_folder") = false, "Category label of a file or folder name.");
    m.def(
        "open_path",
        [](const py::object& path_or_url) {
            std::string target = py::str(path_or_url);
            const std::string& where = platform();
            OpenResult r = common::py::released([&] {
                EmulatedWindowsShell shell;
                return open_path(target, where, shell);
            });
            return common::py::flag_pair(r);
        },
        py::arg("path_or_url"), "Opens a path or address with the desktop's default application.");
}

}  // namespace skygate::binding
