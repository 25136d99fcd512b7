#pragma once
// The entries of a local folder in the order the uploads and backup runs walk them.
#include <string>
#include <vector>

namespace skygate::drive {

// The names directly in `dir` ("." and ".." left out), sorted by their Unicode lower-cased
// form in code-point order; names equal after lower-casing keep the folder's order. Throws
// common::OsError when the folder cannot be read.
std::vector<std::string> sorted_entries(const std::string& dir);

}  // namespace skygate::drive
