// OneDriveEngine: the transfer history (static operations; one lock for the process).
#include "common/python/gil.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/record_classes.h"
#include "skygate/drive/history.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

void add_drive_history_methods(EngineClass& cls) {
    cls.def_static("load_transfer_history", [] {
        const std::string& file = module_folders().transfer_history_file;
        auto entries = released([&] { return drive::load_transfer_history(file); });
        return records_of(entries);
    });
    cls.def_static(
        "_append_transfer_history",
        [](const std::string& direction, const std::string& filename, const std::string& size_str,
           const std::string& status, const std::string& detail) {
            const std::string& file = module_folders().transfer_history_file;
            released([&] { drive::append_transfer_history(file, direction, filename, size_str, status, detail); });
        },
        py::arg("direction"), py::arg("filename"), py::arg("size_str"), py::arg("status"), py::arg("detail"));
}

}  // namespace skygate::binding
