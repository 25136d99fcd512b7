#include "common/text/html.h"

namespace common::text {

std::string html_escape(std::string_view text, bool quote) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (quote) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            case '\'':
                if (quote && c == '\'') {
                    out += "&#x27;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace common::text
