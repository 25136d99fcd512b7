#include "common/text/numbers.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/text/unicode.h"

namespace common::text {

std::string decimal(int64_t v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string float_repr(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, then laid out by repr's rule:
    // positional when -4 <= exponent < 16, else scientific with a two-digit exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    auto epos = s.find('e');
    std::string mant = s.substr(0, epos);
    int exp = std::atoi(s.c_str() + epos + 1);
    std::string digits;
    for (char c : mant) {
        if (c != '.') digits.push_back(c);
    }
    std::string out;
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<size_t>(exp + 1) >= digits.size()) {
            out = digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." +
                  digits.substr(static_cast<size_t>(exp + 1));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char e[8];
        int ae = exp < 0 ? -exp : exp;
        auto er = std::to_chars(e, e + sizeof e, ae);
        std::string es(e, er.ptr);
        if (es.size() < 2) es = "0" + es;
        out += std::string("e") + (exp < 0 ? "-" : "+") + es;
    }
    return neg ? "-" + out : out;
}

namespace {

// Removes single underscores that stand between two digits; fails on any other underscore.
bool drop_underscores(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            bool ok = i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
                      std::isdigit(static_cast<unsigned char>(s[i + 1]));
            if (!ok) return false;
            continue;
        }
        out.push_back(s[i]);
    }
    return true;
}

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// The power of ten of the first significant digit of a decimal text, plus one ("123" gives
// 3, "0.001" gives -2, "1e400" gives 401); very large exponents are clamped.
long decimal_magnitude(std::string_view body) {
    auto epos = body.find_first_of("eE");
    std::string_view mant = body.substr(0, epos);
    long exp = 0;
    if (epos != std::string_view::npos) {
        std::string_view e = body.substr(epos + 1);
        bool neg = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
        for (char c : e) exp = std::min(exp * 10 + (c - '0'), 100000L);
        if (neg) exp = -exp;
    }
    auto dot = mant.find('.');
    std::string_view whole = mant.substr(0, dot);
    std::size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) return static_cast<long>(whole.size() - lead) + exp;
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
    std::size_t first = frac.find_first_not_of('0');
    if (first == std::string_view::npos) return std::numeric_limits<long>::min() / 2;
    return exp - static_cast<long>(first);
}

}  // namespace

std::optional<int64_t> parse_int(std::string_view s) {
    s = strip(s);
    std::string clean;
    if (!drop_underscores(s, clean) || clean.empty()) return std::nullopt;
    std::size_t i = 0;
    bool neg = false;
    if (clean[0] == '+' || clean[0] == '-') {
        neg = clean[0] == '-';
        i = 1;
    }
    if (i >= clean.size()) return std::nullopt;
    for (std::size_t k = i; k < clean.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(clean[k]))) return std::nullopt;
    }
    uint64_t mag = 0;
    auto r = std::from_chars(clean.data() + i, clean.data() + clean.size(), mag);
    if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) return std::nullopt;
    if (neg) {
        if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<int64_t>(0 - mag);
    }
    if (mag > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(mag);
}

std::optional<double> parse_float(std::string_view s) {
    s = strip(s);
    std::string clean;
    if (!drop_underscores(s, clean) || clean.empty()) return std::nullopt;
    std::string_view body = clean;
    bool neg = false;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ieq(body, "inf") || ieq(body, "infinity")) return neg ? -INFINITY : INFINITY;
    if (ieq(body, "nan")) return neg ? -NAN : NAN;
    if (body.empty()) return std::nullopt;
    for (char c : body) {
        bool ok = std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
                  c == '+' || c == '-';
        if (!ok) return std::nullopt;
    }
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as float() does: which one it is
        // follows from where the first significant digit stands.
        v = decimal_magnitude(body) > 0 ? INFINITY : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

}  // namespace common::text
