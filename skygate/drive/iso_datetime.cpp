#include "skygate/drive/iso_datetime.h"
#include "common/text/ascii.h"

#include <cmath>
#include <ctime>
#include <string>

#include "common/text/unicode.h"

namespace skygate::drive {

namespace {

using common::text::is_digit;

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
constexpr int64_t kEpochSeconds = 719163LL * 24 * 60 * 60;  // 1970-01-01 counted from 0001-01-01
constexpr int64_t kMaxFoldSeconds = 24 * 3600;

// Reads exactly `n` digits into *var (added to what it holds); null when one is missing.
const char* parse_digits(const char* p, int* var, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned tmp = static_cast<unsigned>(static_cast<unsigned char>(*p++)) - '0';
        if (tmp > 9) return nullptr;
        *var = *var * 10 + static_cast<int>(tmp);
    }
    return p;
}

bool is_leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m];
}

int64_t days_before_year(int64_t y) {
    int64_t p = y - 1;
    return p * 365 + p / 4 - p / 100 + p / 400;
}

int days_before_month(int y, int m) {
    static constexpr int kBefore[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return kBefore[m] + (m > 2 && is_leap(y) ? 1 : 0);
}

// Day number with 0001-01-01 as day 1.
int64_t ymd_to_ord(int y, int m, int d) { return days_before_year(y) + days_before_month(y, m) + d; }

void ord_to_ymd(int64_t ordinal, int* y, int* m, int* d) {
    // The inverse of ymd_to_ord by the 400/100/4/1-year cycles, as the interpreter does.
    int64_t n = ordinal - 1;
    int64_t n400 = n / 146097;
    n %= 146097;
    int64_t year = n400 * 400 + 1;
    int64_t n100 = n / 36524;
    n %= 36524;
    int64_t n4 = n / 1461;
    n %= 1461;
    int64_t n1 = n / 365;
    n %= 365;
    year += n100 * 100 + n4 * 4 + n1;
    if (n1 == 4 || n100 == 4) {
        *y = static_cast<int>(year - 1);
        *m = 12;
        *d = 31;
        return;
    }
    *y = static_cast<int>(year);
    int month = static_cast<int>((n + 50) >> 5);  // an estimate, at most one too large
    int preceding = days_before_month(*y, month);
    if (preceding > n) {
        month -= 1;
        preceding = days_before_month(*y, month);
    }
    *m = month;
    *d = static_cast<int>(n - preceding + 1);
}

int iso_week1_monday(int year) {
    int64_t first_day = ymd_to_ord(year, 1, 1);
    int64_t first_weekday = (first_day + 6) % 7;
    int64_t week1_monday = first_day - first_weekday;
    if (first_weekday > 3) week1_monday += 7;
    return static_cast<int>(week1_monday);
}

// 0, or a negative code when the week date does not exist.
int iso_to_ymd(int iso_year, int iso_week, int iso_day, int* y, int* m, int* d) {
    if (iso_year < kMinYear || iso_year > kMaxYear) return -4;
    if (iso_week <= 0 || iso_week >= 53) {
        bool out_of_range = true;
        if (iso_week == 53) {
            int64_t first_weekday = (ymd_to_ord(iso_year, 1, 1) + 6) % 7;
            if (first_weekday == 3 || (first_weekday == 2 && is_leap(iso_year))) out_of_range = false;
        }
        if (out_of_range) return -2;
    }
    if (iso_day <= 0 || iso_day >= 8) return -3;
    int64_t day_1 = iso_week1_monday(iso_year);
    int64_t offset = static_cast<int64_t>(iso_week - 1) * 7 + iso_day - 1;
    ord_to_ymd(day_1 + offset, y, m, d);
    return 0;
}

// Where the date ends and the separator stands, judged from the first characters; -1 when
// no reading fits.
std::ptrdiff_t find_separator(const char* s, std::ptrdiff_t len) {
    if (len == 7) return 7;
    if (s[4] == '-') {
        if (s[5] == 'W') {
            if (len < 8) return -1;
            if (len > 8 && s[8] == '-') {
                if (len == 9) return -1;
                if (len > 10 && is_digit(s[10])) return 8;
                return 10;
            }
            return 8;
        }
        return 10;
    }
    if (s[4] == 'W') {
        std::ptrdiff_t idx = 7;
        for (; idx < len; ++idx) {
            if (!is_digit(s[idx])) break;
        }
        if (idx < 9) return idx;
        return idx % 2 == 0 ? 7 : 8;
    }
    return 8;
}

int parse_date(const char* s, std::size_t len, int* year, int* month, int* day) {
    const char* p = parse_digits(s, year, 4);
    if (p == nullptr) return -1;
    const bool uses_separator = *p == '-';
    if (uses_separator) ++p;
    if (*p == 'W') {
        ++p;
        int week = 0;
        int wday = 0;
        p = parse_digits(p, &week, 2);
        if (p == nullptr) return -3;
        if (static_cast<std::size_t>(p - s) < len) {
            if (uses_separator && *p++ != '-') return -2;
            p = parse_digits(p, &wday, 1);
            if (p == nullptr) return -4;
        } else {
            wday = 1;
        }
        int rv = iso_to_ymd(*year, week, wday, year, month, day);
        return rv ? -3 + rv : 0;
    }
    p = parse_digits(p, month, 2);
    if (p == nullptr) return -1;
    if (uses_separator && *p++ != '-') return -2;
    p = parse_digits(p, day, 2);
    return p == nullptr ? -1 : 0;
}

// HH[:MM[:SS[.ffffff]]] between `s` and `end`: 0 at the end of the text, 1 when something
// follows, negative on failure.
int parse_hh_mm_ss_ff(const char* s, const char* end, int* hour, int* minute, int* second, int* microsecond) {
    *hour = *minute = *second = *microsecond = 0;
    const char* p = s;
    int* vals[3] = {hour, minute, second};
    bool has_separator = true;
    for (int i = 0; i < 3; ++i) {
        p = parse_digits(p, vals[i], 2);
        if (p == nullptr) return -3;
        char c = *p++;
        if (i == 0) has_separator = c == ':';
        if (p >= end) return c != '\0';
        if (has_separator && c == ':') continue;
        if (c == '.' || c == ',') break;
        if (!has_separator) {
            --p;
        } else {
            return -4;
        }
    }
    std::size_t remains = static_cast<std::size_t>(end - p);
    std::size_t to_parse = remains >= 6 ? 6 : remains;
    p = parse_digits(p, microsecond, to_parse);
    if (p == nullptr) return -3;
    static constexpr int kCorrection[] = {100000, 10000, 1000, 100, 10};
    if (to_parse > 0 && to_parse < 6) *microsecond *= kCorrection[to_parse - 1];
    while (is_digit(*p)) ++p;
    return *p != '\0';
}

int parse_time(const char* s, std::size_t len, int* hour, int* minute, int* second, int* microsecond,
               int* tzoffset, int* tzmicrosecond) {
    const char* end = s + len;
    const char* tz = s;
    do {
        if (*tz == 'Z' || *tz == '+' || *tz == '-') break;
    } while (++tz < end);
    int rv = parse_hh_mm_ss_ff(s, tz, hour, minute, second, microsecond);
    if (rv < 0) return rv;
    if (tz >= end) return rv == 1 ? -5 : 0;
    if (*tz == 'Z') {
        *tzoffset = 0;
        *tzmicrosecond = 0;
        return *(tz + 1) != '\0' ? -5 : 1;
    }
    int sign = *tz == '-' ? -1 : 1;
    ++tz;
    int tzh = 0, tzm = 0, tzs = 0;
    rv = parse_hh_mm_ss_ff(tz, end, &tzh, &tzm, &tzs, tzmicrosecond);
    *tzoffset = sign * (tzh * 3600 + tzm * 60 + tzs);
    *tzmicrosecond *= sign;
    return rv ? -5 : 1;
}

std::optional<int64_t> utc_to_seconds(int y, int m, int d, int hh, int mm, int ss) {
    if (y < kMinYear || y > kMaxYear) return std::nullopt;
    return ((ymd_to_ord(y, m, d) * 24 + hh) * 60 + mm) * 60 + ss;
}

// The local wall time of the instant `u` (seconds from 0001-01-01 UTC), in the same count.
std::optional<int64_t> local(int64_t u) {
    std::time_t t = static_cast<std::time_t>(u - kEpochSeconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return utc_to_seconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Solves t = local(u) for u, taking the earlier instant of a repeated hour and the later
// reading of a skipped one.
std::optional<int64_t> local_to_seconds(int y, int m, int d, int hh, int mm, int ss) {
    auto tt = utc_to_seconds(y, m, d, hh, mm, ss);
    if (!tt) return std::nullopt;
    const int64_t t = *tt;
    auto lt = local(t);
    if (!lt) return std::nullopt;
    const int64_t a = *lt - t;
    const int64_t u1 = t - a;
    auto t1 = local(u1);
    if (!t1) return std::nullopt;
    int64_t b = 0;
    if (*t1 == t) {
        const int64_t u2 = u1 - kMaxFoldSeconds;
        auto l2 = local(u2);
        if (!l2) return std::nullopt;
        b = *l2 - u2;
        if (a == b) return u1;
    } else {
        b = *t1 - u1;
    }
    const int64_t u2 = t - b;
    auto t2 = local(u2);
    if (!t2) return std::nullopt;
    if (*t2 == t) return u2;
    if (*t1 == t) return u1;
    return std::max(u1, u2);
}

// n / 1e6 rounded once to the nearest double (ties to even), as integer true division is.
double micro_to_seconds(int64_t n) {
    if (n == 0) return 0.0;
    const bool negative = n < 0;
    const unsigned __int128 a = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1 : static_cast<unsigned __int128>(n);
    constexpr unsigned __int128 kD = 1000000;
    constexpr unsigned __int128 kLow = static_cast<unsigned __int128>(1) << 52;
    // Scale so that the quotient has exactly 53 bits; |n| < 2^63 keeps the shift below 73.
    int k = 0;
    while (((a << k) / kD) < kLow) ++k;
    const unsigned __int128 scaled = a << k;
    unsigned __int128 q = scaled / kD;  // in [2^52, 2^53): the smallest such k was taken
    const unsigned __int128 r = scaled % kD;
    if (2 * r > kD || (2 * r == kD && (q & 1))) ++q;
    double v = std::ldexp(static_cast<double>(static_cast<uint64_t>(q)), -k);
    return negative ? -v : v;
}

}  // namespace

std::optional<IsoDateTime> parse_iso_datetime(std::string_view text) {
    if (common::text::code_points(text) < 7) return std::nullopt;
    const std::string buf(text);  // NUL-terminated: the reads below may look one past a part
    const char* s = buf.c_str();
    const auto len = static_cast<std::ptrdiff_t>(buf.size());
    const std::ptrdiff_t sep = find_separator(s, len);
    if (sep < 0) return std::nullopt;

    IsoDateTime dt;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, us = 0;
    int tzoffset = 0, tzus = 0;
    int rv = parse_date(s, static_cast<std::size_t>(sep), &year, &month, &day);
    if (rv == 0 && len > sep) {
        // The separator is any one character, a multi-byte one included.
        std::ptrdiff_t start = sep + 1;
        while (start < len && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
        rv = parse_time(s + start, static_cast<std::size_t>(len - start), &hour, &minute, &second, &us, &tzoffset,
                        &tzus);
    }
    if (rv < 0) return std::nullopt;
    if (rv == 1) {
        if (tzoffset == 0) {
            dt.offset_us = 0;  // the UTC singleton: a fraction of a second is not kept
        } else {
            const int64_t off = static_cast<int64_t>(tzoffset) * 1000000 + tzus;
            constexpr int64_t kDay = 86400LL * 1000000;
            if (off <= -kDay || off >= kDay) return std::nullopt;
            dt.offset_us = off;
        }
    }
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59 || us > 999999) {
        return std::nullopt;
    }
    dt.year = year;
    dt.month = month;
    dt.day = day;
    dt.hour = hour;
    dt.minute = minute;
    dt.second = second;
    dt.microsecond = us;
    return dt;
}

std::optional<double> timestamp_of(const IsoDateTime& dt) {
    if (dt.offset_us) {
        auto secs = utc_to_seconds(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
        if (!secs) return std::nullopt;
        const int64_t us = (*secs - kEpochSeconds) * 1000000 + dt.microsecond - *dt.offset_us;
        return micro_to_seconds(us);
    }
    auto secs = local_to_seconds(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
    if (!secs) return std::nullopt;
    return static_cast<double>(*secs - kEpochSeconds) + dt.microsecond / 1e6;
}

double modified_timestamp(std::string_view text) {
    if (text.empty()) return 0.0;
    std::string replaced;
    replaced.reserve(text.size() + 8);
    for (char c : text) {
        if (c == 'Z') {
            replaced += "+00:00";
        } else {
            replaced += c;
        }
    }
    auto dt = parse_iso_datetime(replaced);
    if (!dt) return 0.0;
    return timestamp_of(*dt).value_or(0.0);
}

}  // namespace skygate::drive
