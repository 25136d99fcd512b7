/*
 * Checks the ISO date parser and the timestamp conversions against the values the interpreter's
 * fromisoformat and timestamp give. The cases cover aware texts converted exactly, texts it
 * refuses, naive fields including ISO week dates and a NUL that ends the text, and naive texts
 * read as New York local time across a fold and a gap. They also cover the drive rule that turns
 * "Z" into "+00:00" and gives 0.0 on failure. InZone is the only shared state: it changes the
 * process-wide TZ variable for the lifetime of a test and puts it back on destruction.
 */
#include "skygate/drive/iso_datetime.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace skygate::drive;

namespace {

// Runs the test body in a fixed time zone, restoring the previous one after.
class InZone {
public:
    explicit InZone(const char* tz) {
        // An unset TZ is kept as an empty optional rather than an empty string, so the destructor
        // can tell the two apart and unset TZ again.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts back the saved value, or unsets TZ when none was set, then calls tzset so later
    // local-time conversions use the restored zone.
    ~InZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

// Aware texts: the expected values are what the interpreter's fromisoformat(...).timestamp()
// gives for them.
TEST(IsoDateTime, AwareTimestamps) {
    // EXPECT_EQ compares doubles exactly, so each conversion must land on the same double, not
    // merely near it. For 9999-12-31T23:59:59.999999 the exact value 253402300799.999999 lies
    // within half a double's spacing (about 0.00003 at that size) of 253402300800.0, so it rounds
    // to that value.
    struct Case { const char* text; double ts; } cases[] = {
        {"2024-05-01T12:34:56+00:00", 1714566896.0},
        {"2024-05-01T12:34:56.789+00:00", 1714566896.789},
        {"20240501T123456+00:00", 1714566896.0},
        {"2024-05-01T12.5+00:00", 1714564800.5},
        {"2024-05-01T12:34:56:78+00:00", 1714566896.78},           // a third colon starts the fraction
        {"2024-05-01T123456789+00:00", 1714566896.789},           // digits past the seconds are the fraction
        {"2024-05-01 12:34+05:99", 1714542900.0},                 // offset minutes are not checked
        {"2024-05-01T00:00+23:59:59.999999", 1714435200.000001},
        {"2024-05-01T00:00-00:00:00.5", 1714521600.0},            // a zero-second offset is UTC itself
        {"9999-12-31T23:59:59.999999+00:00", 253402300800.0},     // rounded once, from the microseconds
        {"0001-01-01T00:00+00:01", -62135596860.0},
        {"2024-05-01T12:34:56,5+00:00", 1714566896.5},
        {"2024-05-01T12:34:56.1234567+00:00", 1714566896.123456},
        {"2024-05-01T1234+0530", 1714547040.0},
        {"2024-05-01T12+01", 1714561200.0},
        {"2024-05-01T12:34:56 +00:00", 1714566896.0},
        {"2024-05-01\xC4\x9F" "12:00+00:00", 1714564800.0},      // any one character separates
        {"2020-W53-7T00:00+00:00", 1609632000.0},
        {"2024W011T12+00:00", 1704110400.0},
    };
    for (const auto& c : cases) {
        auto dt = parse_iso_datetime(c.text);
        ASSERT_TRUE(dt.has_value()) << c.text;
        // Every text here carries an offset, so timestamp_of takes the exact aware path and the
        // local zone plays no part.
        ASSERT_TRUE(dt->offset_us.has_value()) << c.text;
        auto ts = timestamp_of(*dt);
        ASSERT_TRUE(ts.has_value()) << c.text;
        EXPECT_EQ(*ts, c.ts) << c.text;
    }
}

TEST(IsoDateTime, Refused) {
    // These are texts fromisoformat raises on: a year and month alone, an hour or offset of 24,
    // year 0, February 30, a one-digit second, and a dot with no digits after it. Others have two
    // offsets, a separator with nothing after it, leading sign or space, a one-digit month, or a
    // minute, second or month out of range.
    const char* cases[] = {
        "2024-05", "2024-W53", "2024-05-01T", "2024-05-01T24:00+00:00", "2024-05-01T00:00+24:00", "0000-01-01",
        "2024-02-30", "2024-05-01T12:34:5", "2024-05-01T12:34:56.", "2024-05-01T12:34:56+00:00+00:00",
        "9999-W52-6", "2024-5-01", "+2024-05-01", " 2024-05-01", "2024-05-01\xC4\x9F", "2024-05-01T12:\xC4\x9F" "0",
        "2024-05-01T12:00\xC4\x9F", "2024-05-0\xC4\x9F", "", "2024-W01-", "abcdefghij", "2024-13-01", "2023-02-29",
        "2024-05-01T12:60", "2024-05-01T12:00:60",
    };
    for (const char* c : cases) EXPECT_FALSE(parse_iso_datetime(c).has_value()) << c;
}

TEST(IsoDateTime, NaiveFieldsAndNul) {
    // 2020-W53-7 is the Sunday of ISO week 53 of 2020, which falls on 3 January 2021, so the week
    // form can move the year. 2024W01 with no weekday gives the Monday of week 1, which is 1
    // January 2024.
    struct Case { const char* text; int y, mo, d, h, mi, s, us; } cases[] = {
        {"2024-05-01", 2024, 5, 1, 0, 0, 0, 0},
        {"2024W01", 2024, 1, 1, 0, 0, 0, 0},
        {"2024-W01-1T10", 2024, 1, 1, 10, 0, 0, 0},
        {"2020-W53-7", 2021, 1, 3, 0, 0, 0, 0},
        {"2024-05-01T12:34:56.5", 2024, 5, 1, 12, 34, 56, 500000},
    };
    for (const auto& c : cases) {
        auto dt = parse_iso_datetime(c.text);
        ASSERT_TRUE(dt.has_value()) << c.text;
        EXPECT_FALSE(dt->offset_us.has_value()) << c.text;
        EXPECT_EQ((std::array{dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second, dt->microsecond}),
                  (std::array{c.y, c.mo, c.d, c.h, c.mi, c.s, c.us}))
            << c.text;
    }
    // A NUL ends the text for the parser, as it does for the interpreter's.
    EXPECT_TRUE(parse_iso_datetime(std::string("2024-05-01T12:00\0", 17)).has_value());
    // The 16 bytes hold "12:00" after the NUL. The parser stops at the NUL, so only the date is
    // read, and the parse still succeeds.
    EXPECT_TRUE(parse_iso_datetime(std::string("2024-05-01\0" "12:00", 16)).has_value());
}

TEST(IsoDateTime, NaiveIsLocalTimeWithFoldsAndGaps) {
    // In New York, 12:00 in January is EST (-5), giving 17:00 UTC, which is 1705338000. In the
    // fold, 01:30 on 3 November is read at the daylight offset -4, giving 05:30 UTC. In the gap,
    // 02:30 on 10 March is read at the -5 offset before it, giving 07:30 UTC, the same instant as
    // 03:30 daylight time.
    InZone zone("America/New_York");
    struct Case { const char* text; double ts; } cases[] = {
        {"2024-01-15T12:00:00", 1705338000.0},
        {"2024-07-15T12:00:00.25", 1721059200.25},
        {"2024-11-03T01:30:00", 1730611800.0},  // repeated hour: the first (daylight) reading
        {"2024-03-10T02:30:00", 1710055800.0},  // skipped hour: read with the offset before it
    };
    for (const auto& c : cases) {
        auto dt = parse_iso_datetime(c.text);
        ASSERT_TRUE(dt.has_value()) << c.text;
        EXPECT_EQ(timestamp_of(*dt), c.ts) << c.text;
    }
}

TEST(ModifiedTimestamp, ZuluAndFailures) {
    EXPECT_EQ(modified_timestamp("2024-05-01T12:34:56Z"), 1714566896.0);
    EXPECT_EQ(modified_timestamp("2024-05-01T12:34:56.789Z"), 1714566896.789);
    EXPECT_EQ(modified_timestamp(""), 0.0);
    EXPECT_EQ(modified_timestamp("yesterday"), 0.0);
    // Every "Z" is replaced, so "ZZ" and "+00:00Z" both turn into texts with two offsets, which
    // the parser refuses, giving 0.0.
    EXPECT_EQ(modified_timestamp("2024-05-01T12:34:56ZZ"), 0.0);
    EXPECT_EQ(modified_timestamp("2024-05-01T12:34:56+00:00Z"), 0.0);
}
