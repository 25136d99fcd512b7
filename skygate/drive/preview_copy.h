#pragma once
// Where the local copy of an item opened for viewing lives, and whether it is current.
//
// Each item gets a sub-folder of the preview folder named after a digest of its id, and the
// copy inside it keeps the item's own name (the name the desktop viewer shows). Two items
// with the same name therefore never share, or open, each other's copy.
#include <cstdint>
#include <string>

namespace skygate::drive {

// `preview_dir` joined with the first 20 hexadecimal digits of the SHA-1 of the item id.
std::string preview_copy_folder(const std::string& preview_dir, const std::string& item_id);

// Whether `path` exists with exactly `size` bytes. Its absence (ENOENT, ENOTDIR) is "no";
// any other error of the test throws common::OsError.
bool preview_copy_current(const std::string& path, std::int64_t size);

}  // namespace skygate::drive
