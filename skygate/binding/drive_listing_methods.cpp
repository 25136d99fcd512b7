// OneDriveEngine: drive paths, drive-item parsing and the folder listing.
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "common/python/object_arenas.h"
#include "common/python/results.h"
#include "common/python/json_values.h"
#include "skygate/binding/drive_methods.h"
#include "skygate/binding/record_classes.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_pages.h"
#include "skygate/drive/listing_sort.h"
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
            // Each page becomes records as it comes, while the next pages are fetched and read:
            // the core's copy of a page lives only until its records are made.
            auto pages = std::make_unique<drive::ListingPages>(*self.engine, remote_path, common::py::current_stop());
            // The records' memory committed off this thread; its end waits for the threads that
            // commit, so it too is dropped with the GIL released.
            auto arenas = std::make_unique<common::py::ArenasAhead>();
            CloudItemRecords make;
            py::list records;  // in the order the pages gave them
            // Ordered on a thread of its own as the pages come; its end waits for that thread,
            // so it is dropped with the GIL released like the pages.
            auto order = std::make_unique<drive::ListingOrder>();
            try {
                drive::ListedPage page;
                while (released([&] { return pages->next(page); })) {
                    // The records hold no cycles: a collection while they are made would only
                    // walk them. Paused while the GIL is held throughout, so no other thread
                    // sees the collector off.
                    const common::py::CollectorPause pause;
                    for (const CloudItem& item : page.items) {
                        if (PyList_Append(records.ptr(), make.make(item).ptr()) < 0) throw py::error_already_set();
                    }
                    order->add(std::move(page.keys));
                }
            } catch (...) {
                released([&] {
                    pages.reset();
                    order.reset();
                    arenas.reset();
                });
                throw;
            }
            if (pages->failed()) {
                std::string message = pages->message();
                released([&] {
                    pages.reset();
                    order.reset();
                    arenas.reset();
                });
                return py::make_tuple(false, std::move(message));
            }
            pages.reset();
            const std::vector<uint32_t> sorted = released([&] {
                arenas.reset();  // every record is made
                std::vector<uint32_t> o = order->finish();
                order.reset();
                return o;
            });
            common::py::reorder(records, sorted);
            return py::make_tuple(true, std::move(records));
        },
        py::arg("remote_path") = "/");
}

}  // namespace skygate::binding
