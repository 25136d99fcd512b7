// OneDriveEngine: uploads, drive folder chains, and the history entry that crosslink adds.
#include "common/python/arguments.h"
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/engine_object.h"
#include "skygate/drive/remote_folders.h"
#include "skygate/drive/upload.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

void add_upload_methods(EngineClass& cls) {
    cls.def(
        "upload_path",
        [](EngineObject& self, py::handle local_path, const std::string& remote_folder_path, py::object progress_cb) {
            std::string local = common::py::path_text(local_path);
            auto progress = common::py::progress_from(std::move(progress_cb));
            const std::stop_token stop = common::py::current_stop();
            return common::py::flag_pair(
                released([&] { return drive::upload_path(*self.engine, local, remote_folder_path, progress, stop); }));
        },
        py::arg("local_path"), py::arg("remote_folder_path") = "/", py::arg("progress_cb") = py::none());
    cls.def(
        "upload_file",
        [](EngineObject& self, py::handle local_path, const std::string& remote_dir) {
            std::string local = common::py::path_text(local_path);
            const std::stop_token stop = common::py::current_stop();
            return common::py::flag_pair(released([&] { return drive::upload_file(*self.engine, local, remote_dir, stop); }));
        },
        py::arg("local_path"), py::arg("remote_dir"));
    cls.def(
        "_ensure_remote_folder_recursive",
        [](EngineObject& self, const std::string& remote_dir) {
            const std::stop_token stop = common::py::current_stop();
            auto r = released([&] { return drive::ensure_remote_folder_recursive(*self.engine, remote_dir, stop); });
            return common::py::flag_pair(r);
        },
        py::arg("remote_dir"));
    // The history appender under the second name the multi-cloud module calls it by: the
    // same static operation (same entry, same file, same lock).
    py::setattr(cls, "_append_transfer_record", cls.attr("__dict__")["_append_transfer_history"]);
}

}  // namespace skygate::binding
