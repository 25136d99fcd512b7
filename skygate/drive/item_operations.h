#pragma once
// One Graph request each: make a folder, move an item to the recycle bin, rename an item,
// create an anonymous view link. Failures carry the transport's text unchanged.
#include <stop_token>
#include <string>

#include "skygate/engine/engine.h"
#include "common/result.h"

namespace skygate::drive {

// POST <parent address>/children {"name": trimmed, "folder": {}, conflict "rename"}; the
// message names the folder as the drive named it (a free name when the parent held one like it).
common::Result<common::Done> create_folder(Engine& engine, const std::string& parent_path, const std::string& folder_name);
// DELETE /me/drive/items/<id>; the message shows `item_name`, or the id when it is empty. Not
// sent once `stop` has asked (Kind::Cancelled).
common::Result<common::Done> delete_item(Engine& engine, const std::string& item_id, const std::string& item_name = "",
                                         std::stop_token stop = {});
// PATCH /me/drive/items/<id> {"name": trimmed}.
common::Result<common::Done> rename_item(Engine& engine, const std::string& item_id, const std::string& new_name);
// POST /me/drive/items/<id>/createLink {"type": "view", "scope": "anonymous"}; the message
// is the link's address.
common::Result<common::Done> create_share_link(Engine& engine, const std::string& item_id);

}  // namespace skygate::drive
