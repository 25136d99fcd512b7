#pragma once
// The drive method groups of OneDriveEngine, each in its own file; add_drive_methods (in
// drive_methods.cpp) adds them in the class's declaration order.
#include "skygate/binding/engine_object.h"

namespace skygate::binding {

// _encode_remote_path, _parse_drive_item, list_folder.
void add_drive_listing_methods(EngineClass& cls);
// create_folder, delete_item, rename_item, create_share_link.
void add_drive_item_methods(EngineClass& cls);
// item_entry, folder_entries, make_folder, move_item, copy_item, upload_stream.
void add_drive_entry_methods(EngineClass& cls);
// download_item.
void add_drive_download_methods(EngineClass& cls);
// load_transfer_history, _append_transfer_history.
void add_drive_history_methods(EngineClass& cls);

}  // namespace skygate::binding
