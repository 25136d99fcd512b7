/*
 * Scans JSON text in place: strings without escapes come back as views into the source, and values
 * can be skipped without building them. Whatever it will not judge itself throws `LeftToDecoder`,
 * so a caller can fall back to full parsing. Strings with escapes and numbers beyond plain
 * integers are handed to `decoded`, which parses the text between a saved start and `pos_`.
 * `whole_number` turns any parsed number into an int64, giving 0 where that cannot be done.
 */
#include "common/json/cursor.h"

#include <array>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/json/parse.h"
#include "common/text/ascii.h"
#include "common/text/unicode.h"

namespace common::json {

namespace {

using common::text::hex_value;
using common::text::is_digit;
using Json = nlohmann::ordered_json;

// Bytes that may stand in a string as they are: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> kPlain = [] {
    // Bytes from 0x80 up are left false, so `string` checks every multi-byte sequence itself.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// The index of the first byte from `i` on that may not stand in a string as it is (a quote, a
// backslash, a control character, a byte of a multi-byte sequence), or `n`.
std::size_t plain_run_end(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    // Checks 16 bytes at a time; `movemask` sets one bit per byte that must stop the run, and the
    // lowest bit gives the first. A quote at offset 5 returns `i + 5`. The tail of fewer than 16
    // bytes goes through the table loop below.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed comparison: bytes from 0x80 up count as below the space too.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, space));
        if (const int bits = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
    return i;
}

}  // namespace

int64_t whole_number(const Json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

// Keys with escapes are rejected, so the returned view is exactly the key; the colon and the
// blanks around it are consumed, leaving the cursor on the value.
std::string_view Cursor::key() {
    if (peek() != '"') throw LeftToDecoder{};
    bool escaped = false;
    std::string_view k = string(escaped);
    if (escaped) throw LeftToDecoder{};
    space();
    expect(':');
    space();
    return k;
}

uint32_t Cursor::hex4(std::size_t u) const {
    // `u` is the index of the 'u'; the four digits are `u+1` to `u+4`, and at least one more byte
    // must follow them.
    if (u + 5 >= s_.size()) throw LeftToDecoder{};
    uint32_t v = 0;
    for (std::size_t k = u + 1; k <= u + 4; ++k) {
        int h = hex_value(s_[k]);
        if (h < 0) throw LeftToDecoder{};
        v = v * 16 + static_cast<uint32_t>(h);
    }
    return v;
}

// `pos_` must be on the opening quote; on success it moves past the closing quote, and the view
// excludes both quotes. `escaped` is only ever set, so the caller starts it false.
std::string_view Cursor::string(bool& escaped) {
    const std::size_t begin = pos_ + 1;
    std::size_t i = begin;
    const std::size_t n = s_.size();
    while (true) {
        i = plain_run_end(s_.data(), i, n);
        if (i >= n) throw LeftToDecoder{};
        const auto c = static_cast<unsigned char>(s_[i]);
        if (c == '"') {
            pos_ = i + 1;
            return s_.substr(begin, i - begin);
        }
        if (c == '\\') {
            escaped = true;
            i = escape(i);
            continue;
        }
        if (c < 0x80) throw LeftToDecoder{};  // a control character
        // The lead byte gives the sequence length; a stray continuation byte (0x80 to 0xBF) gives
        // 0 and is rejected, and `valid_utf8` checks the rest.
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || n - i < len || !common::text::valid_utf8(s_.substr(i, len))) throw LeftToDecoder{};
        i += len;
    }
}

std::size_t Cursor::escape(std::size_t i) const {
    if (i + 1 >= s_.size()) throw LeftToDecoder{};
    const char e = s_[i + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') return i + 2;
    if (e != 'u') throw LeftToDecoder{};
    const uint32_t cp = hex4(i + 1);
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF && at(i, '\\') && at(i + 1, 'u')) {
        const uint32_t low = hex4(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) return i + 6;  // a surrogate pair
    }
    // This catches a high surrogate without a valid low half after it, and a low surrogate
    // standing alone.
    if (cp >= 0xD800 && cp <= 0xDFFF) throw LeftToDecoder{};  // a lone surrogate
    return i;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?, cut where the decoder cuts it.
void Cursor::number() {
    // "01" stops after the 0, and "12.e5" stops after "12", because the fraction and the exponent
    // are taken only when digits follow them; the rest is left for the caller to reject.
    std::size_t i = pos_;
    if (at(i, '-')) ++i;
    if (at(i, '0')) {
        ++i;
    } else if (i < s_.size() && is_digit(s_[i])) {
        while (i < s_.size() && is_digit(s_[i])) ++i;
    } else {
        throw LeftToDecoder{};
    }
    if (at(i, '.') && i + 1 < s_.size() && is_digit(s_[i + 1])) {
        i += 2;
        while (i < s_.size() && is_digit(s_[i])) ++i;
    }
    if (at(i, 'e') || at(i, 'E')) {
        std::size_t j = i + 1;
        if (at(j, '-') || at(j, '+')) ++j;
        if (j < s_.size() && is_digit(s_[j])) {
            while (j < s_.size() && is_digit(s_[j])) ++j;
            i = j;
        }
    }
    pos_ = i;
}

bool Cursor::word(std::string_view w) {
    // `substr` clamps at the end of the text, so a word cut off by the end simply fails to match.
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
}

// Moves past one value; `depth` goes one up per nesting level into `open`. A letter that starts no
// known word falls through to `number`, which throws.
void Cursor::skip(int depth) {
    switch (peek()) {
        case '{':
            open('{', depth);
            if (take('}')) return;
            while (true) {
                if (peek() != '"') throw LeftToDecoder{};
                bool escaped = false;
                string(escaped);
                space();
                expect(':');
                space();
                skip(depth + 1);
                if (end_of('}')) return;
            }
        case '[':
            open('[', depth);
            if (take(']')) return;
            while (true) {
                skip(depth + 1);
                if (end_of(']')) return;
            }
        case '"': {
            bool escaped = false;
            string(escaped);
            return;
        }
        case 'n': if (word("null")) return; break;
        case 't': if (word("true")) return; break;
        case 'f': if (word("false")) return; break;
        case 'N': if (word("NaN")) return; break;
        case 'I': if (word("Infinity")) return; break;
        case '-': if (word("-Infinity")) return; break;
        default: break;
    }
    number();
}

// Parses only the span from `start` to `pos_`; a span the parser rejects throws instead of being
// returned.
Json Cursor::decoded(std::size_t start) const {
    auto doc = common::json::parse(s_.substr(start, pos_ - start));
    if (!doc) throw LeftToDecoder{};
    return std::move(*doc);
}

// A value that is not a string is skipped and false is returned, leaving `out` as it was.
bool Cursor::text(std::string& out, int depth) {
    if (peek() != '"') {
        skip(depth);
        return false;
    }
    const std::size_t start = pos_;
    bool escaped = false;
    std::string_view raw = string(escaped);
    if (!escaped) {
        out.assign(raw);
    } else {
        out = decoded(start).get<std::string>();
    }
    return true;
}

int64_t Cursor::whole(int depth) {
    const std::size_t start = pos_;
    // The first character is taken before `skip` moves the cursor, and it decides how the skipped
    // text is read.
    const char c = peek();
    skip(depth);
    if (c == '-' || is_digit(c)) {
        // Plain integers directly; fractions, exponents and integers beyond 64 bits by the decoder.
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (c == '-') {
            int64_t v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && end == last) return v;
        } else {
            uint64_t u = 0;
            auto [end, ec] = std::from_chars(first, last, u);
            // "18446744073709551615" parses as unsigned but is above INT64_MAX, so it gives 0;
            // "1.5" stops `from_chars` at the dot and goes to the decoder, giving 1.
            if (ec == std::errc() && end == last) return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
        }
        return whole_number(decoded(start));
    }
    if (c == 'N' || c == 'I') return whole_number(decoded(start));
    // Strings, booleans, null, objects and arrays are skipped and give 0.
    return 0;
}

}  // namespace common::json
