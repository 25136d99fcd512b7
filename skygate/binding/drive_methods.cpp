// OneDriveEngine: drive operations and transfers.
#include "skygate/binding/drive_methods.h"

namespace py = pybind11;

namespace skygate::binding {

std::string path_text(py::handle obj) {
    py::object p = py::module_::import("os").attr("fspath")(obj);
    if (!PyUnicode_Check(p.ptr())) {
        throw py::type_error(std::string("expected str or os.PathLike object returning str, not ") +
                             Py_TYPE(p.ptr())->tp_name);
    }
    std::string text = p.cast<std::string>();
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
}

void add_drive_methods(EngineClass& cls) {
    add_drive_listing_methods(cls);
    add_drive_item_methods(cls);
    add_drive_download_methods(cls);
    add_drive_history_methods(cls);
}

}  // namespace skygate::binding
