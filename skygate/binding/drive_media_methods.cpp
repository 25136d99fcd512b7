// OneDriveEngine: media listing, the thumbnail cache, opening an item on the desktop.
#include "common/python/arguments.h"
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "common/desktop/windows_shell.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/engine_object.h"
#include "skygate/binding/record_fields.h"
#include "skygate/binding/record_classes.h"
#include "skygate/drive/media_listing.h"
#include "skygate/drive/open_item.h"
#include "skygate/drive/thumbnail_cache.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

namespace {

// The filter is compared for equality only: a value that is not text keeps both kinds.
std::string filter_text(const py::object& media_filter) {
    return PyUnicode_Check(media_filter.ptr()) ? media_filter.cast<std::string>() : std::string();
}

}  // namespace

void add_media_methods(EngineClass& cls) {
    cls.def(
        "list_media_items",
        [](EngineObject& self, const py::object& media_filter, const std::string& folder_path) -> py::tuple {
            const std::string filter = filter_text(media_filter);
            const std::stop_token stop = common::py::current_stop();
            auto r = released([&] { return drive::list_media_items(*self.engine, filter, folder_path, stop); });
            return common::py::flag_pair(r, [](const std::vector<CloudItem>& items) { return records_of(items); });
        },
        py::arg("media_filter") = "all", py::arg("folder_path") = "/",
        "The photos and videos of a drive folder (at the root also of its media sub-folders), newest first.");
    cls.def(
        "fetch_thumbnail_cached",
        [](EngineObject& self, py::handle item, const py::object& large) -> py::object {
            const CloudItem it = cloud_item_for(item, ItemUse::Thumbnail);
            const bool want_large = common::py::truth_of(large);
            const std::stop_token stop = common::py::current_stop();
            auto path = released([&] { return drive::fetch_thumbnail_cached(*self.engine, it, want_large, stop); });
            if (!path) return py::none();
            return py::str(*path);
        },
        py::arg("item"), py::arg("large") = true,
        "The path of the item's cached thumbnail, fetched when needed; None when there is none.");
    cls.def(
        "open_cloud_item_locally",
        [](EngineObject& self, py::handle item) {
            const CloudItem it = cloud_item_for(item, ItemUse::Open);
            const std::stop_token stop = common::py::current_stop();
            auto r = released([&] {
                common::desktop::EmulatedWindowsShell shell;
                return drive::open_cloud_item_locally(*self.engine, it, shell, stop);
            });
            return common::py::flag_pair(r);
        },
        py::arg("item"), "Streams a video to an installed player, or opens a local copy with the desktop's viewer.");
}

}  // namespace skygate::binding
