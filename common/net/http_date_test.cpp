#include "common/net/http_date.h"

#include <gtest/gtest.h>

namespace n = common::net;

TEST(HttpDate, ReadsWhatItWritesAndRefusesTheRest) {
    for (std::time_t t : {std::time_t{0}, std::time_t{784111777}, std::time_t{951782400}, std::time_t{1709647629},
                          std::time_t{253402300799}}) {
        EXPECT_EQ(n::parse_http_date(n::http_date(t)), t) << n::http_date(t);
    }
    struct Case { const char* text; std::optional<int64_t> want; } cases[] = {
        {"  Tue, 05 Mar 2024 14:07:09 GMT\t", 1709647629},  // white space around it
        {"Mon, 5 Mar 2024 14:07:09 GMT", 1709647629},        // one digit, another weekday
        {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Tue, 30 Dec 2016 23:59:60 GMT", 1483142399},      // a leap second: the minute's last
        {"Tue, 29 Feb 2023 00:00:00 GMT", std::nullopt},    // no such day
        {"Tue, 05 Mar 2024 24:00:00 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 14:07:09 UTC", std::nullopt},
        {"Tue, 05 Mar 2024 14:07:09 GMT+1", std::nullopt},
        {"Tuesday, 05-Mar-24 14:07:09 GMT", std::nullopt},
        {"Tue Mar  5 14:07:09 2024", std::nullopt},
        {"Tue, 05 mar 2024 14:07:09 GMT", std::nullopt},
        {"Tue, 05 Mar 24 14:07:09 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 14:07", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(n::parse_http_date(c.text), c.want) << c.text;
}
