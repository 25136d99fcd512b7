#pragma once
// The Drive v3 file listing as the Google Drive target reads it: one page of at most 100
// files and folders that are not in the trash, from every folder of the drive, turned into
// flat entries ("/" followed by the name; the file id in `extra_id`).
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::gdrive {

inline constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";

// The list request's address below `api_base` (scheme and host, no trailing "/").
std::string list_address(std::string_view api_base);

// The entries of a reply body. A body that is not UTF-8 or not JSON is Failed (the caller
// adds its prefix to the message); a JSON value of the wrong shape (not an object, "files"
// not an array of objects, a "size" that is not a whole number) is Malformed.
common::Result<std::vector<TargetEntry>> read_file_list(std::string_view body);

}  // namespace crosslink::gdrive
