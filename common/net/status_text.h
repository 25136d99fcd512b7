#pragma once
// The standard texts of HTTP status codes: the reason phrase of a status line and the
// one-line explanation that the error pages show.
#include <string>
#include <string_view>

namespace common::net {

// The reason phrase of `code` ("OK", "Multi-Status"), or "" for a code without one.
std::string_view reason_phrase(int code) noexcept;

// The explanation of `code` for error pages ("Server does not support this operation"),
// or "" when it has none; `known` (when given) tells whether the code is in the table.
std::string_view status_explanation(int code, bool* known = nullptr) noexcept;

// The text the interpreter's urllib gives a failed status: "HTTP Error 404: Not Found".
std::string http_status_error(long status);

}  // namespace common::net
