#pragma once
// URL text: percent-encoding, form encoding and decoding, and splitting an address into its
// parts by the interpreter's urllib.parse rules.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common::url {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// quote(s, safe="/"): ASCII letters, digits, "-._~" and "/" kept, every other byte as %XX
// (upper-case hexadecimal).
std::string quote_path(std::string_view s);
// quote_plus(s, safe=""): letters, digits and "-._~" kept, space as "+", the rest as %XX.
std::string quote_plus(std::string_view s);
// urlencode(pairs): name=value pairs joined by "&", each side by quote_plus.
std::string form_encode(const Pairs& pairs);

// unquote: %XX decoded ("+" stays "+"), the bytes read as UTF-8 with invalid sequences
// replaced by U+FFFD.
std::string unquote(std::string_view s);
// unquote_plus: "+" as space, %XX decoded, the bytes read as UTF-8 with invalid sequences
// replaced by U+FFFD.
std::string unquote_plus(std::string_view s);
// parse_qsl(query): pairs split at "&", name and value at the first "=", decoded by
// unquote_plus; pairs without "=" or with an empty value dropped.
Pairs parse_query(std::string_view query);

// The first value of `name`, if any.
std::optional<std::string> first_value(const Pairs& pairs, std::string_view name);

class UrlError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Parts {
    std::string scheme;    // lower case
    std::string netloc;    // as written
    std::string host;      // lower case, without brackets or user info
    std::string path;
    std::string query;
    std::string fragment;
    std::string port_text; // as written after the last ":" of the host part, may be empty
};

// An address as error texts may name it: without its query and fragment, which may carry
// a capability (a pre-authenticated download or upload address is usable by whoever holds
// its query).
std::string without_query(std::string_view address);

// urlsplit(): never fails; the port is read separately.
Parts split(std::string_view address);
// The port written in the address: nullopt when none is written; UrlError with the
// interpreter's message when it is not a number or lies outside 0-65535.
std::optional<int> port(const Parts& parts);

}  // namespace common::url
