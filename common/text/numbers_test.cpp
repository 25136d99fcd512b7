#include "common/text/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace t = common::text;

TEST(FloatRepr, MatchesTheInterpretersRepr) {
    struct Case { double v; const char* s; } cases[] = {
        {1.0, "1.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e16, "1e+16"}, {1234567890123456.0, "1234567890123456.0"},
        {1e-5, "1e-05"}, {0.0001, "0.0001"}, {1.5e-7, "1.5e-07"}, {1700000000.123456, "1700000000.123456"},
        {0.0, "0.0"}, {123456789.0, "123456789.0"}, {1e22, "1e+22"}, {2.5e300, "2.5e+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(t::float_repr(c.v), c.s) << c.s;
}

TEST(Fixed, RoundsCorrectlyAndIgnoresTheLocale) {
    std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may be missing; the result must not depend on it
    EXPECT_EQ(t::fixed(1.5, 1), "1.5");
    EXPECT_EQ(t::fixed(1023.95, 1), "1024.0");   // 1023.95 lies just above in binary
    EXPECT_EQ(t::fixed(0.125, 2), "0.12");       // ties go to even
    EXPECT_EQ(t::fixed(1024.0, 2), "1024.00");
    std::setlocale(LC_ALL, "C");
}

TEST(ParseInt, AcceptsWhatIntAccepts) {
    EXPECT_EQ(t::parse_int("3600"), 3600);
    EXPECT_EQ(t::parse_int(" 3600\n"), 3600);
    EXPECT_EQ(t::parse_int("-7"), -7);
    EXPECT_EQ(t::parse_int("1_000"), 1000);
    for (const char* bad : {"", " ", "36.0", "1__0", "_1", "0x10", "12a", "99999999999999999999"})
        EXPECT_FALSE(t::parse_int(bad).has_value()) << bad;
}

TEST(ParseFloat, AcceptsWhatFloatAccepts) {
    EXPECT_EQ(t::parse_float(" 12.5 "), 12.5);
    EXPECT_EQ(t::parse_float("1e3"), 1000.0);
    EXPECT_EQ(t::parse_float("-.5"), -0.5);
    EXPECT_TRUE(std::isinf(*t::parse_float("inf")));
    EXPECT_TRUE(std::isnan(*t::parse_float("NaN")));
    EXPECT_EQ(t::parse_float("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(t::parse_float("1e-400"), 0.0);
    EXPECT_TRUE(std::isinf(*t::parse_float("1" + std::string(400, '0'))));
    EXPECT_TRUE(std::isinf(*t::parse_float("-1e400")));
    for (const char* bad : {"", "abc", "1,5", "1.2.3", "e5"})
        EXPECT_FALSE(t::parse_float(bad).has_value()) << bad;
}

TEST(Percent, QuotientFirstThenTruncate) {
    EXPECT_EQ(t::percent(29, 100), 28);  // 0.29 * 100 = 28.999...
    EXPECT_EQ(t::percent(1, 3), 33);
    EXPECT_EQ(t::percent(0, 4), 0);
    EXPECT_EQ(t::percent(4, 4), 100);
}
