#pragma once
// Date and time texts read by the grammar of the interpreter's datetime.fromisoformat (as of
// 3.12): calendar dates YYYY-MM-DD / YYYYMMDD, ISO week dates YYYY-Www[-d] / YYYYWww[d],
// any one character (one code point) between date and time, times HH[:MM[:SS[.f]]] with or without colons,
// a fraction after "." or "," (digits beyond six dropped), an offset +HH[:MM[:SS[.f]]] or
// -HH... ("Z" is the caller's business). The quirks of that parser are kept on purpose, so
// that a text reads here exactly as it reads there.
#include <cstdint>
#include <optional>
#include <string_view>

namespace skygate::drive {

struct IsoDateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    // The UTC offset in microseconds when the text carries one; a naive time has none.
    std::optional<int64_t> offset_us;
};

// datetime.fromisoformat(text); nullopt where it raises ValueError.
std::optional<IsoDateTime> parse_iso_datetime(std::string_view text);

// datetime.timestamp(): an aware time exactly (the microseconds divided and rounded once);
// a naive time as local time, resolved as the interpreter does (the earlier of two
// candidates in a fold, the later side of a gap). nullopt where it raises.
std::optional<double> timestamp_of(const IsoDateTime& dt);

// The date rule of drive items: every "Z" replaced by "+00:00", then parsed and converted;
// 0.0 for an empty text and for any failure.
double modified_timestamp(std::string_view text);

}  // namespace skygate::drive
