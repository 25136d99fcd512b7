// OneDriveEngine: creating folders, moving items to the recycle bin, renaming, share links.
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/drive/item_operations.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

void add_drive_item_methods(EngineClass& cls) {
    cls.def(
        "create_folder",
        [](EngineObject& self, const std::string& parent_path, const std::string& folder_name) {
            return common::py::flag_pair(released([&] { return drive::create_folder(*self.engine, parent_path, folder_name); }));
        },
        py::arg("parent_path"), py::arg("folder_name"));
    cls.def(
        "delete_item",
        [](EngineObject& self, const std::string& item_id, const std::string& item_name) {
            const std::stop_token stop = common::py::current_stop();
            return common::py::flag_pair(
                released([&] { return drive::delete_item(*self.engine, item_id, item_name, stop); }));
        },
        py::arg("item_id"), py::arg("item_name") = "");
    cls.def(
        "rename_item",
        [](EngineObject& self, const std::string& item_id, const std::string& new_name) {
            return common::py::flag_pair(released([&] { return drive::rename_item(*self.engine, item_id, new_name); }));
        },
        py::arg("item_id"), py::arg("new_name"));
    cls.def(
        "create_share_link",
        [](EngineObject& self, const std::string& item_id) {
            return common::py::flag_pair(released([&] { return drive::create_share_link(*self.engine, item_id); }));
        },
        py::arg("item_id"));
}

}  // namespace skygate::binding
