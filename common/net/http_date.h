#pragma once
// Dates in HTTP headers: the RFC 1123 form in GMT with English names, whatever the locale.
#include <ctime>
#include <string>

namespace common::net {

// "Sun, 06 Nov 1994 08:49:37 GMT" for the given seconds since the epoch.
std::string http_date(std::time_t when);

}  // namespace common::net
