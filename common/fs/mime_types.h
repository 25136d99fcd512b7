#pragma once
// The media type of a file name, as the interpreter's mimetypes.guess_type() finds it: its
// built-in table overlaid by the system's /etc/mime.types, compression suffixes looked
// through (a.tar.gz is a tar archive).
#include <optional>
#include <string>
#include <string_view>

namespace common::fs {

std::optional<std::string> guess_mime_type(std::string_view file_name);

}  // namespace common::fs
