#include "common/text/utf8_error.h"

#include <cstddef>
#include <cstdio>

namespace common::text {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

struct Bad {
    std::size_t start;
    std::size_t end;  // one past the last byte the error covers
    const char* reason;
};

// The interpreter's decoder: a start byte, then the continuation bytes its form needs, with the
// ranges that rule out over-long forms, surrogates and code points above U+10FFFF checked on
// the second byte. A sequence cut short by the end of the input covers everything to the end.
std::optional<Bad> first_bad(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        if (c >= 0xC2 && c < 0xE0) len = 2;
        else if (c >= 0xE0 && c < 0xF0) len = 3;
        else if (c >= 0xF0 && c < 0xF5) len = 4;
        if (len == 0) return Bad{i, i + 1, "invalid start byte"};
        for (std::size_t k = 1; k < len; ++k) {
            if (i + k >= n) return Bad{i, n, "unexpected end of data"};
            const auto b = static_cast<unsigned char>(s[i + k]);
            bool ok = continuation(b);
            if (ok && k == 1) {
                if (c == 0xE0) ok = b >= 0xA0;
                else if (c == 0xED) ok = b < 0xA0;
                else if (c == 0xF0) ok = b >= 0x90;
                else if (c == 0xF4) ok = b < 0x90;
            }
            if (!ok) return Bad{i, i + k, "invalid continuation byte"};
        }
        i += len;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_decode_error(std::string_view bytes) {
    auto bad = first_bad(bytes);
    if (!bad) return std::nullopt;
    std::string out = "'utf-8' codec can't decode ";
    if (bad->end == bad->start + 1) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(bytes[bad->start]));
        out += "byte " + std::string(hex) + " in position " + std::to_string(bad->start);
    } else {
        out += "bytes in position " + std::to_string(bad->start) + "-" + std::to_string(bad->end - 1);
    }
    return out + ": " + bad->reason;
}

}  // namespace common::text
