#include "common/net/http_date.h"

#include <array>

namespace common::net {
namespace {

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void two_digits(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

}  // namespace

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
