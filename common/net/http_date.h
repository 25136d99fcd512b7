#pragma once
// Dates in HTTP headers: the RFC 1123 form in GMT with English names, whatever the locale.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace common::net {

// "Sun, 06 Nov 1994 08:49:37 GMT" for the given seconds since the epoch.
std::string http_date(std::time_t when);

// The seconds since the epoch of an RFC 1123 date as servers send it ("Sun, 06 Nov 1994
// 08:49:37 GMT"; white space around it, a day of one digit and any weekday name taken as
// they come); nullopt for any other text or a date that does not exist. Pure; never throws.
std::optional<int64_t> parse_http_date(std::string_view text);

}  // namespace common::net
