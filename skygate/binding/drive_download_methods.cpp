// OneDriveEngine: downloading a drive file or folder.
#include "common/python/arguments.h"
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/record_fields.h"
#include "skygate/drive/download.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

void add_drive_download_methods(EngineClass& cls) {
    cls.def(
        "download_item",
        [](EngineObject& self, py::handle item, py::handle local_dest_dir, py::object progress_cb) {
            const CloudItem it = cloud_item_for(item, ItemUse::Download);
            const std::string dest = common::py::path_text(local_dest_dir);
            // Made and destroyed here, with the GIL held; the core only borrows it.
            const common::Progress progress = common::py::progress_from(std::move(progress_cb));
            const std::stop_token stop = common::py::current_stop();
            auto r = released([&] { return drive::download_item(*self.engine, it, dest, progress, stop); });
            return common::py::flag_pair(r);
        },
        py::arg("item"), py::arg("local_dest_dir"), py::arg("progress_cb") = py::none());
}

}  // namespace skygate::binding
