#pragma once
// The interpreter's report of bytes that do not decode as UTF-8, for callers that read a
// text file strictly and pass the error's text on, as bytes.decode("utf-8") words it.
#include <optional>
#include <string>
#include <string_view>

namespace common::text {

// nullopt when `bytes` is valid UTF-8; otherwise the text of the UnicodeDecodeError that
// decoding raises at the first bad sequence, e.g.
// "'utf-8' codec can't decode byte 0xff in position 3: invalid start byte".
std::optional<std::string> utf8_decode_error(std::string_view bytes);

}  // namespace common::text
