// OneDriveEngine: drive operations and transfers.
#include "skygate/binding/drive_methods.h"

namespace py = pybind11;

namespace skygate::binding {

void add_drive_methods(EngineClass& cls) {
    add_drive_listing_methods(cls);
    add_drive_item_methods(cls);
    add_drive_entry_methods(cls);
    add_drive_download_methods(cls);
    add_drive_history_methods(cls);
}

}  // namespace skygate::binding
