#include "common/net/http_date.h"

#include <array>
#include <cstdint>

#include "common/time/utc.h"

namespace common::net {
namespace {

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void two_digits(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `min` to `max` digits at `i`.
std::optional<int> digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
    int value = 0;
    std::size_t n = 0;
    while (i < s.size() && n < max && is_digit(s[i])) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    if (n < min) return std::nullopt;
    return value;
}

bool take(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

}  // namespace

std::optional<int64_t> parse_http_date(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    std::size_t i = 0;
    // The weekday: three letters and a comma, not checked against the date.
    while (i < s.size() && i < 3 && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    if (i != 3 || !take(s, i, ',') || !take(s, i, ' ')) return std::nullopt;
    const auto day = digits(s, i, 1, 2);
    if (!day || !take(s, i, ' ') || i + 3 > s.size()) return std::nullopt;
    int month = 0;
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (s.substr(i, 3) == kMonths[m]) month = static_cast<int>(m) + 1;
    }
    i += 3;
    if (month == 0 || !take(s, i, ' ')) return std::nullopt;
    const auto year = digits(s, i, 4, 4);
    if (!year || !take(s, i, ' ')) return std::nullopt;
    const auto hour = digits(s, i, 2, 2);
    if (!hour || !take(s, i, ':')) return std::nullopt;
    const auto minute = digits(s, i, 2, 2);
    if (!minute || !take(s, i, ':')) return std::nullopt;
    const auto second = digits(s, i, 2, 2);
    if (!second || s.substr(i) != " GMT") return std::nullopt;
    return common::time::utc_seconds(*year, month, *day, *hour, *minute, *second);
}

std::string http_date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    std::string out;
    out.reserve(29);
    out += kDays[static_cast<std::size_t>(tm.tm_wday)];
    out += ", ";
    two_digits(out, tm.tm_mday);
    out += ' ';
    out += kMonths[static_cast<std::size_t>(tm.tm_mon)];
    out += ' ';
    out += std::to_string(tm.tm_year + 1900);
    out += ' ';
    two_digits(out, tm.tm_hour);
    out += ':';
    two_digits(out, tm.tm_min);
    out += ':';
    two_digits(out, tm.tm_sec);
    out += " GMT";
    return out;
}

}  // namespace common::net
