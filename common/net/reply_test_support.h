#pragma once
// Test helper: replies carry the current date; this checks its form and masks it.
#include <cctype>
#include <string>
#include <string_view>

namespace common::net::testing {

// Whether `s` reads "Sun, 06 Nov 1994 08:49:37 GMT".
inline bool is_http_date(std::string_view s) {
    constexpr std::string_view kDays = "Sun,Mon,Tue,Wed,Thu,Fri,Sat,";
    constexpr std::string_view kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    constexpr std::string_view kShape = "www, dd mmm yyyy dd:dd:dd GMT";
    if (s.size() != kShape.size()) return false;
    if (kDays.find(s.substr(0, 4)) % 4 != 0 || kMonths.find(s.substr(8, 4)) % 4 != 0) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char want = kShape[i];
        if (want == 'd' || want == 'y') {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        } else if (want != 'w' && want != 'm' && s[i] != want) {
            return false;
        }
    }
    return true;
}

// The reply with the value of its Date field replaced by "*" when that value is well formed.
inline std::string mask_date(std::string reply) {
    const std::size_t at = reply.find("\r\nDate: ");
    if (at == std::string::npos) return reply;
    const std::size_t start = at + 8;
    const std::size_t end = reply.find("\r\n", start);
    if (end != std::string::npos &&
        is_http_date(std::string_view(reply).substr(start, end - start)))
        reply.replace(start, end - start, "*");
    return reply;
}

}  // namespace common::net::testing
