#pragma once
// Short, stable file names derived from drive item ids.
#include <string>
#include <string_view>

namespace skygate::drive {

// The first 20 hexadecimal digits (lower case) of the SHA-1 digest of the UTF-8 bytes of `text`.
std::string short_sha1_hex(std::string_view text);

}  // namespace skygate::drive
