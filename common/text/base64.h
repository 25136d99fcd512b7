#pragma once
// Base64 text of bytes (standard alphabet, "=" padding, no line breaks), as HTTP Basic
// credentials carry them. Encoded by OpenSSL.
#include <string>
#include <string_view>

namespace common::text {

std::string base64_encode(std::string_view bytes);

}  // namespace common::text
