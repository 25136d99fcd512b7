#include "common/http/message.h"

#include "common/text/ascii.h"

namespace common::http {

using text::is_token_char;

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
