#pragma once
// Calendar dates and times in UTC as seconds since the Unix epoch (proleptic Gregorian
// calendar), for the dates that servers send. Pure, header-only.
#include <cstdint>
#include <optional>

namespace common::time {

// Days from 1970-01-01 to the given date.
constexpr int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int days_in_month(int64_t y, int m) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The seconds of a date and time, or nullopt when there is no such date, or an hour past 23,
// a minute past 59 or a second past 60; a leap second counts as the last of its minute.
constexpr std::optional<int64_t> utc_seconds(int64_t year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + (second == 60 ? 59 : second);
}

}  // namespace common::time
