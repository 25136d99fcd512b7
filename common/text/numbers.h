#pragma once
// Locale-free number text, as the interpreter writes and reads numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::text {

std::string decimal(int64_t v);
// Fixed-point text with `decimals` digits after the point, correctly rounded (f"{v:.Nf}").
std::string fixed(double v, int decimals);
// repr() of a float: shortest round-trip digits, "1.0", "1e+16", "1.5e-05", "inf", "nan".
std::string float_repr(double v);

// int(text) for a text of decimal digits: white space around it, an optional sign, single
// underscores between digits. Empty when it is not such a text or does not fit 64 bits.
std::optional<int64_t> parse_int(std::string_view s);
// float(text): white space around it, decimal or exponent forms, "inf", "nan", underscores
// between digits. Empty when it is not such a text.
std::optional<double> parse_float(std::string_view s);

// The percent of a transfer: the quotient first, in double precision, then times 100,
// truncated toward zero.
inline int64_t percent(int64_t done, int64_t total) {
    return static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace common::text
