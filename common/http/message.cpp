#include "common/http/message.h"

namespace common::http {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

const std::string* Response::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (same_name(it->name, name)) return &it->value;
    return nullptr;
}

const char* kind_name(Error::Kind kind) {
    switch (kind) {
        case Error::Network: return "network";
        case Error::Timeout: return "timeout";
        case Error::Refused: return "refused";
        case Error::Aborted: return "aborted";
    }
    return "unknown";
}

std::string header_problem(const Header& header) {
    if (header.name.empty()) return "empty header name";
    for (unsigned char c : header.name)
        if (!is_token_char(c)) return "invalid character in a header name";
    for (char c : header.value)
        if (c == '\r' || c == '\n' || c == '\0')
            return "header '" + header.name + "' has a line break or NUL in its value";
    return {};
}

}  // namespace common::http
