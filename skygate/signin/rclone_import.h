#pragma once
// Signing in with the OneDrive token of an rclone installation (its configuration file is
// only read).
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::signin {

// The token value of the first remote of type "onedrive" (a "[name]" section with the line
// "type = onedrive") that has a line beginning with "token" whose value holds
// "access_token". Lines are those of the interpreter's splitlines(), trimmed; other
// providers' remotes and lines outside any section are never used.
std::optional<std::string> rclone_onedrive_token(std::string_view config_text);

// "<home>/.config/rclone/rclone.conf".
std::string rclone_config_path(const std::string& home);

// import_from_rclone_config: reads the file (undecodable bytes dropped) and imports the
// token found with import_raw_token_json. An error of the existence test other than the
// file's absence is thrown (common::OsError).
common::Result<common::Done> import_from_rclone_config(Engine& engine, const std::string& home);

}  // namespace skygate::signin
