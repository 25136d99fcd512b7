// format_size, classify_file_category, open_path, replace_file; os_error_text, the one Turkish
// wording of the operating system's errors that the engines use, for the host's own errors.
#include "common/fs/files.h"
#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "common/python/size_text.h"
#include "common/fs/file_categories.h"
#include "common/fs/os_error.h"
#include "common/desktop/windows_shell.h"
#include "skygate/binding/skygate_module_parts.h"

namespace py = pybind11;

namespace skygate::binding {

namespace {

std::string text_of(const py::object& value) {
    if (PyUnicode_Check(value.ptr())) return value.cast<std::string>();
    return py::module_::import("os").attr("fspath")(value).cast<std::string>();
}

}  // namespace

void add_functions(py::module_& m) {
    m.def("format_size", &common::py::format_size_of, py::arg("num_bytes"),
          "Byte count as display text: '0 B', '1.5 KB', '14.90 GB'.");
    m.def(
        "classify_file_category",
        [](const py::object& name, const py::object& is_folder) {
            return common::fs::classify_file_category(text_of(name), py::bool_(is_folder));
        },
        py::arg("name"), py::arg("is_folder") = false, "Category label of a file or folder name.");
    m.def(
        "open_path",
        [](const py::object& path_or_url) {
            std::string target = py::str(path_or_url);
            const std::string& where = platform();
            auto r = common::py::released([&] {
                common::desktop::EmulatedWindowsShell shell;
                return common::desktop::open_path(target, where, shell);
            });
            return common::py::flag_pair(r);
        },
        py::arg("path_or_url"), "Opens a path or address with the desktop's default application.");
    m.def(
        "replace_file",
        [](const py::object& path, const py::object& data, bool durable, bool owner_only) {
            const std::string target = py::bytes(py::module_::import("os").attr("fsencode")(path));
            std::string bytes;
            if (PyUnicode_Check(data.ptr())) {
                bytes = data.cast<std::string>();
            } else if (PyBytes_Check(data.ptr())) {
                bytes = std::string(py::bytes(data));
            } else {
                throw py::type_error(std::string("data must be str or bytes, not ") + Py_TYPE(data.ptr())->tp_name);
            }
            const auto durability = durable ? common::fs::Durability::Durable : common::fs::Durability::Consistent;
            common::py::released([&] { common::fs::write_file_atomic(target, bytes, owner_only, durability); });
        },
        py::arg("path"), py::arg("data"), py::kw_only(), py::arg("durable") = true, py::arg("owner_only") = false,
        "Replaces a file whole: the text (as UTF-8) or bytes go to a hidden part file beside it, renamed over it "
        "once complete (durable: flushed to disk first), so a reader never sees half of it. Raises OSError.");
    m.def(
        "os_error_text",
        [](int error_number, const py::object& filename) -> py::object {
            if (filename.is_none()) return py::str(common::errno_text(error_number));
            // A file name's undecodable bytes travel as the interpreter's surrogate escapes.
            std::string name = common::py::fs_bytes(py::module_::import("os").attr("fsdecode")(filename));
            return common::py::fs_text(common::os_error_text(error_number, name));
        },
        py::arg("errno"), py::arg("filename") = py::none(),
        "An error of the operating system in the engines' Turkish words: 'diskte yer kalmadı: 'x''.");
}

}  // namespace skygate::binding
