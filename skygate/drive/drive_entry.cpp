/*
 * Turns one Graph item object into an ItemEntry. Each member is read only when it has the expected
 * JSON type; otherwise the ItemEntry default stays. Times prefer fileSystemInfo's value over the
 * item's own and are kept as whole seconds.
 */
#include "skygate/drive/drive_entry.h"

#include <cmath>

#include "skygate/drive/iso_datetime.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

std::string text_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t seconds_of(std::string_view text) {
    const double t = modified_timestamp(text);
    // floor rounds toward the past, so 1.5 gives 1 and −0.5 gives −1. A non-finite parse gives 0.
    return std::isfinite(t) ? static_cast<int64_t>(std::floor(t)) : 0;
}

// The time `key` of fileSystemInfo when it is there, else the item's own.
int64_t time_member(const Json& item, const char* key) {
    std::string own;
    if (auto fs = item.find("fileSystemInfo"); fs != item.end() && fs->is_object()) own = text_member(*fs, key);
    return entry_seconds(own, text_member(item, key));
}

}  // namespace

// The item's own time is used only when the file-system time is empty.
int64_t entry_seconds(std::string_view file_time, std::string_view item_time) {
    return seconds_of(!file_time.empty() ? file_time : item_time);
}

ItemEntry entry_of(const Json& item) {
    ItemEntry e;
    if (!item.is_object()) return e;
    e.id = text_member(item, "id");
    e.name = text_member(item, "name");
    // Presence of the "folder" key alone decides this, whatever its value.
    e.is_folder = item.contains("folder");
    // A size that is not an integer (a string, or a number with a fraction) leaves the default.
    if (auto it = item.find("size"); it != item.end() && it->is_number_integer()) e.size = it->get<int64_t>();
    e.modified = time_member(item, "lastModifiedDateTime");
    e.created = time_member(item, "createdDateTime");
    e.etag = text_member(item, "eTag");
    if (auto file = item.find("file"); file != item.end() && file->is_object()) e.mime_type = text_member(*file, "mimeType");
    e.download_url = text_member(item, "@microsoft.graph.downloadUrl");
    return e;
}

}  // namespace skygate::drive
