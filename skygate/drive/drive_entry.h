#pragma once
// A Graph driveItem object as a file-sharing front (the local WebDAV server) describes it: its
// name, dates, entity tag and content type.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The entry of a driveItem object. A member that is missing or of another type than the
// resource gives it counts as empty: texts "", size 0 (a number with a fraction or an
// exponent included); is_folder for a "folder" member of any value.
ItemEntry entry_of(const nlohmann::ordered_json& item);

// One time of an entry from the item's texts: the file's own (`file_time`, from
// fileSystemInfo) when not empty, else the item's; whole seconds, 0 when neither reads as a
// date.
int64_t entry_seconds(std::string_view file_time, std::string_view item_time);

}  // namespace skygate::drive
