// OneDriveEngine: drive paths, drive-item parsing and the folder listing.
#include "common/python/gil.h"
#include "common/python/json_values.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/record_classes.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/folder_listing.h"
#include "skygate/drive/remote_path.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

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
            return to_python(drive::parse_drive_item(common::py::lenient_json(item), parent_path));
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
