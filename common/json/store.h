#pragma once
// Reading and writing a JSON store file: the one place the stores touch their files.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace common::json {

// The value in a store file; empty when the file is missing, cannot be read, is not UTF-8
// or not JSON, so that the caller falls back to its defaults. An error while testing
// whether the file exists, other than its absence, throws common::OsError (see
// common::fs::exists).
std::optional<nlohmann::ordered_json> load_json_file(const std::string& path);

// Writes `v` in the store form (dump_store) over `path`, atomically (write_file_atomic).
// A value that cannot be written (NaN, text not UTF-8) throws std::invalid_argument before
// the file is touched; a file-system error throws common::OsError and leaves the old file.
void save_json_file(const std::string& path, const nlohmann::ordered_json& v,
                    bool owner_only = false);

}  // namespace common::json
