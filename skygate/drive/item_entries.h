#pragma once
// Drive items as a file-sharing front (the local WebDAV server) describes them: one item by
// its path, or the children of a folder, with their dates, entity tag and content type. Read
// from Graph directly (no listing records are made), children in the drive's own order.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

struct ItemEntry {
    std::string id;
    std::string name;
    bool is_folder = false;
    int64_t size = 0;
    // Seconds since the epoch (UTC), 0 when unknown: the file's own times (fileSystemInfo)
    // where the drive keeps them, else the item's.
    int64_t modified = 0;
    int64_t created = 0;
    std::string etag;
    std::string mime_type;     // files only
    std::string download_url;  // item_entry() of a file only: its pre-authenticated address
};

// The entry of a driveItem object; members of the wrong type give the defaults.
ItemEntry entry_of(const nlohmann::ordered_json& item);

// The item at `remote_path` ("/" the root): none when the drive answers 404; a failure (the
// transport's Turkish text) for any other unsuccessful reply.
common::Result<std::optional<ItemEntry>> item_entry(Engine& engine, const std::string& remote_path,
                                                    std::stop_token stop = {});

// Every child of the folder at `remote_path`, all pages: none when the drive answers 404 for
// the folder. Next pages are followed only on the Graph root's origin, each address once.
// Both end with Kind::Cancelled ("İptal edildi.") once `stop` asks.
common::Result<std::optional<std::vector<ItemEntry>>> folder_entries(Engine& engine, const std::string& remote_path,
                                                                     std::stop_token stop = {});

}  // namespace skygate::drive
