#pragma once
// A Graph driveItem object of a folder listing turned into a CloudItem.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "skygate/engine/value_records.h"

namespace skygate::drive {

// What a CloudItem is made from: the members of a driveItem the listing reads, each as the
// rules below take it. A member given twice counts with its last value.
struct DriveItemFields {
    // "id", "name", "lastModifiedDateTime", "@microsoft.graph.downloadUrl", "webUrl" and
    // file.mimeType: the text, or "" for a missing member or one that is not text.
    std::string id, name, modified, download_url, web_url, mime_type;
    // fileSystemInfo.lastModifiedDateTime: the file's own time, which uploads set (the item's
    // "lastModifiedDateTime" is when the drive last changed it). Read as the texts above.
    std::string file_modified;
    bool folder = false;      // a "folder" member of any value, null included
    int64_t child_count = 0;  // folder.childCount when "folder" is an object
    int64_t size = 0;
    // The "url" of the small, medium and large thumbnail of the first thumbnail set.
    std::string thumb_small, thumb_medium, thumb_large;
    // "image", "video" and "photo": the dimensions of each that is a non-empty object.
    struct Facet {
        bool used = false;  // a non-empty object
        int64_t width = 0;
        int64_t height = 0;
    };
    Facet image, video, photo;
    int64_t duration = 0;  // video.duration when "video" is an object
};

// Numbers are taken as whole numbers, any fraction dropped: 0 for other types, NaN,
// infinities and values beyond 64 bits. The modification time (modified_str, modified_ts) is
// the file's own time, fileSystemInfo.lastModifiedDateTime, when the item carries one, else
// the item's lastModifiedDateTime.
CloudItem make_cloud_item(DriveItemFields&& fields, std::string_view parent_path);
// The same into `out`, whatever it held before, reusing its memory: its texts are exchanged
// with those of `fields`, which the caller may fill again for the next item.
void fill_cloud_item(CloudItem& out, DriveItemFields& fields, std::string_view parent_path);

// _parse_drive_item. Reads only its arguments. A member that is missing, or holds a value of
// another type than the driveItem resource gives it (null, text for a number, a list for an
// object, a number beyond 64 bits), gives the field's default; an `item` that is not an
// object gives a record of defaults. Never throws for any JSON value.
CloudItem parse_drive_item(const nlohmann::ordered_json& item, std::string_view parent_path = "/");

}  // namespace skygate::drive
