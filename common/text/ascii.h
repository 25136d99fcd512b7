#pragma once
// ASCII character tests for protocol text: digits, hexadecimal digits, HTTP token
// characters and case-insensitive name comparison. Locale-free on purpose (the host may
// run under any locale); bytes above 0x7F are never letters here. Nothing throws.
#include <cstddef>
#include <string_view>

namespace common::text {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of one hexadecimal digit (either case), or -1 when `c` is not one.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A character allowed in an HTTP token (a header name, a method): letters, digits and
// "!#$%&'*+-.^_`|~".
constexpr bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// ASCII case-insensitive equality, for header names and tokens.
constexpr bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace common::text
