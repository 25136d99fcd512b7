#pragma once
// One Graph request each: make a folder, move an item to the recycle bin, rename an item,
// create an anonymous view link. Failures carry the transport's text unchanged.
#include <string>

#include "skygate/engine/engine.h"
#include "skygate/drive/drive_result.h"

namespace skygate::drive {

// POST <parent address>/children {"name": trimmed, "folder": {}, conflict "rename"}.
DriveResult create_folder(Engine& engine, const std::string& parent_path, const std::string& folder_name);
// DELETE /me/drive/items/<id>; the message shows `item_name`, or the id when it is empty.
DriveResult delete_item(Engine& engine, const std::string& item_id, const std::string& item_name = "");
// PATCH /me/drive/items/<id> {"name": trimmed}.
DriveResult rename_item(Engine& engine, const std::string& item_id, const std::string& new_name);
// POST /me/drive/items/<id>/createLink {"type": "view", "scope": "anonymous"}; the message
// is the link's address.
DriveResult create_share_link(Engine& engine, const std::string& item_id);

}  // namespace skygate::drive
