#pragma once
// Item changes that keep the drive's own rule for names already taken (the request fails
// with the drive's 409 instead of picking another name): a new folder, a move (with a new
// name), a copy made by the drive itself. Failures carry the transport's text unchanged; each
// ends with Kind::Cancelled ("İptal edildi.") once `stop` asks.
#include <stop_token>
#include <string>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// POST <parent address>/children {"name": name, "folder": {}, conflict "fail"}; the name is
// taken exactly as given.
common::Result<common::Done> make_folder(Engine& engine, const std::string& parent_path, const std::string& name,
                                         std::stop_token stop = {});

// PATCH /me/drive/items/<id> {"parentReference": {"id": folder}, "name": name}.
common::Result<common::Done> move_item(Engine& engine, const std::string& item_id, const std::string& dest_folder_id,
                                       const std::string& new_name, std::stop_token stop = {});

// POST /me/drive/items/<id>/copy (conflict "fail") into the folder `dest_folder_id` under
// `new_name`. The drive copies in the background: the monitor address it answers with is
// asked (without the token) until it reports the copy completed or failed, at growing
// intervals up to a second, for kCopyWait at most.
common::Result<common::Done> copy_item(Engine& engine, const std::string& item_id, const std::string& dest_folder_id,
                                       const std::string& new_name, std::stop_token stop = {});

inline constexpr int kCopyWaitSeconds = 600;

}  // namespace skygate::drive
