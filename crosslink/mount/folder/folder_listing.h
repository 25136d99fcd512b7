#pragma once
// The names in one local folder, for the walk of the mount folder.
#include <string>
#include <vector>

namespace crosslink::mount {

// The names directly in `folder` ("." and ".." left out), in byte order. Throws
// common::OsError when the folder cannot be read.
std::vector<std::string> list_folder_names(const std::string& folder);

}  // namespace crosslink::mount
