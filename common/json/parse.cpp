/*
 * Decodes JSON text into ordered_json with the acceptance rules and error messages of the
 * interpreter's json module. parse first checks UTF-8 and a leading BOM. A recursive-descent
 * Parser then walks the bytes once with a single position and throws SyntaxError at the first
 * problem. locate turns that error into a message with line, column and character offset counted
 * in code points. Objects are built through Members, so a repeated key replaces the earlier value
 * in its first place. Numbers stay 64-bit integers where they fit and otherwise become doubles,
 * with out_of_range giving infinity or zero for values a double cannot hold.
 */
#include "common/json/parse.h"
#include "common/text/ascii.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

#include "common/text/unicode.h"

namespace common::json {

namespace {

using text::hex_value;
using text::is_digit;

using nlohmann::ordered_json;

// The interpreter's C scanner gives up at about this nesting depth.
constexpr int kMaxDepth = 1500;

// Carries a fixed message and a byte offset from the point of failure up to parse, which formats
// them.
struct SyntaxError {
    const char* message;
    std::size_t pos;       // byte offset in the text
    bool located = true;   // false: the message carries no position
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Encodes one code point as 1 to 4 UTF-8 bytes; string() never passes it a surrogate, because
// pairs are combined first and lone surrogates throw.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// float(text) for a JSON number whose value a double cannot hold: an infinity when its
// magnitude is at least 1, else zero (the interpreter rounds the same way).
double out_of_range(std::string_view text) {
    // Worked cases: for "123.4e400", lead is 2 and exp is 400, so the sum 402 gives an infinity;
    // for "0.0005e-400", three zeros give a lead of -4, so the negative sum gives zero. The sign
    // is reapplied at the end.
    bool neg = text.front() == '-';
    std::size_t i = neg ? 1 : 0;
    // Decimal exponent of the first significant digit, before the written exponent.
    int64_t lead;
    if (text[i] != '0') {
        std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        lead = static_cast<int64_t>(i - start) - 1;
    } else {
        i += 2;  // "0."
        int64_t zeros = 0;
        while (i < text.size() && text[i] == '0') {
            ++zeros;
            ++i;
        }
        lead = -zeros - 1;
    }
    int64_t exp = 0;
    std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t j = e + 1;
        bool exp_neg = text[j] == '-';
        if (text[j] == '-' || text[j] == '+') ++j;
        for (; j < text.size(); ++j) {
            // Capping at 2^40 keeps a long run of exponent digits from overflowing int64_t; any
            // capped value is far outside the double range either way.
            exp = std::min<int64_t>(exp * 10 + (text[j] - '0'), int64_t{1} << 40);
        }
        if (exp_neg) exp = -exp;
    }
    // A first significant digit at 10^0 or above means a magnitude of at least 1, so an
    // out-of-range value there overflowed; below that it underflowed.
    double magnitude = lead + exp >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -magnitude : magnitude;
}

// The Parser has already matched the syntax, so from_chars reads the whole text, and only a range
// error is turned aside to out_of_range.
double to_double(std::string_view text) {
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) return out_of_range(text);
    return d;
}

// Members of an object under construction: a key seen again replaces the value in place.
// Past a few members a hash index keeps this linear in the size of the object.
class Members {
public:
    // While there are fewer than 16 members and no index, a linear scan finds a repeated key. The
    // first put after that builds index_ from the list, and every later lookup goes through it.
    // index_ is never emptied, so the linear path is not taken again.
    [[gnu::noinline]] void put(std::string key, ordered_json value) {
        // Works on the vector of pairs underneath ordered_map, so appending skips ordered_map's
        // own key search.
        auto& list = static_cast<ordered_json::object_t::Container&>(members_);
        if (index_.empty() && list.size() < 16) {
            for (auto& m : list) {
                if (m.first == key) {
                    m.second = std::move(value);
                    return;
                }
            }
            list.emplace_back(std::move(key), std::move(value));
            return;
        }
        if (index_.empty()) {
            // The stored positions are vector indexes, which stay valid because members are only
            // ever appended or replaced.
            for (std::size_t i = 0; i < list.size(); ++i) index_.emplace(list[i].first, i);
        }
        auto [it, inserted] = index_.try_emplace(key, list.size());
        if (inserted) {
            list.emplace_back(std::move(key), std::move(value));
        } else {
            list[it->second].second = std::move(value);
        }
    }

    // Moves the collected members out as one JSON object value.
    ordered_json take() { return ordered_json(std::move(members_)); }

private:
    ordered_json::object_t members_;
    std::unordered_map<std::string, std::size_t> index_;
};

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // White space may come before and after the value; any other byte after the first value is
    // reported as "Extra data" at its offset.
    ordered_json document() {
        skip_space();
        ordered_json v = value(0);
        skip_space();
        if (pos_ != s_.size()) throw SyntaxError{"Extra data", pos_};
        return v;
    }

private:
    bool at(std::size_t i, char c) const { return i < s_.size() && s_[i] == c; }
    bool digit_at(std::size_t i) const { return i < s_.size() && is_digit(s_[i]); }

    void skip_space() {
        while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
    }

    bool word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    // The recursion runs through value(), array() and object() only; everything else stays
    // out of line so that each level of nesting costs little stack.
    ordered_json value(int depth) {
        // Dispatches on the first byte only; everything else goes to scalar(), which also reports
        // "Expecting value".
        if (at(pos_, '{')) return object(depth);
        if (at(pos_, '[')) return array(depth);
        if (at(pos_, '"')) return string_value();
        return scalar();
    }

    [[gnu::noinline]] ordered_json string_value() { return ordered_json(string()); }

    // NaN, Infinity and -Infinity are accepted as the interpreter's decoder accepts them. A word
    // that does not match breaks out to number(), so "-5" still reaches it after the -Infinity
    // check fails.
    [[gnu::noinline]] ordered_json scalar() {
        if (pos_ < s_.size()) {
            constexpr double inf = std::numeric_limits<double>::infinity();
            constexpr double nan = std::numeric_limits<double>::quiet_NaN();
            switch (s_[pos_]) {
                case 'n': if (word("null")) return ordered_json(nullptr); break;
                case 't': if (word("true")) return ordered_json(true); break;
                case 'f': if (word("false")) return ordered_json(false); break;
                case 'N': if (word("NaN")) return ordered_json(nan); break;
                case 'I': if (word("Infinity")) return ordered_json(inf); break;
                case '-': if (word("-Infinity")) return ordered_json(-inf); break;
                default: break;
            }
        }
        if (auto n = number()) return std::move(*n);
        // Also reached at the end of the text, where pos_ equals its size.
        throw SyntaxError{"Expecting value", pos_};
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?; a fraction or exponent that is not
    // complete is left for the caller (the interpreter then reports "Extra data").
    std::optional<ordered_json> number() {
        // Scans on a local index and moves pos_ only once the number's extent is known; with no
        // digit after the optional '-', nothing is consumed.
        std::size_t i = pos_;
        bool neg = at(i, '-');
        if (neg) ++i;
        // A leading 0 takes only that digit, so the top-level text "01" reads as 0 and the 1 is
        // reported as extra data.
        if (at(i, '0')) {
            ++i;
        } else if (digit_at(i)) {
            while (digit_at(i)) ++i;
        } else {
            return std::nullopt;
        }
        bool is_float = false;
        // A '.' counts only with a digit after it, so "1." stops after the "1".
        if (at(i, '.') && digit_at(i + 1)) {
            i += 2;
            while (digit_at(i)) ++i;
            is_float = true;
        }
        if (at(i, 'e') || at(i, 'E')) {
            std::size_t j = i + 1;
            if (at(j, '-') || at(j, '+')) ++j;
            // In the same way, "1e" or "1e+" leave i before the 'e'.
            if (digit_at(j)) {
                while (digit_at(j)) ++j;
                i = j;
                is_float = true;
            }
        }
        std::string_view text = s_.substr(pos_, i - pos_);
        pos_ = i;
        const char* first = text.data();
        const char* last = text.data() + text.size();
        // Negative integers must fit int64 and others uint64, so 18446744073709551615 stays exact;
        // from_chars fails on anything larger, and the text falls through to a double.
        if (!is_float) {
            if (neg) {
                int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return ordered_json(v);
            } else {
                uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return ordered_json(v);
            }
            // Beyond 64 bits: the interpreter keeps an exact integer, a double is the
            // nearest this value type has.
        }
        return ordered_json(to_double(text));
    }

    // Four hex digits after the "u" at `u`; they must not end the text.
    uint32_t hex4(std::size_t u) const {
        // A text that ends right after the four digits cannot close its string, so it is refused
        // here; the error's offset is that of the 'u'.
        if (u + 5 >= s_.size()) throw SyntaxError{"Invalid \\uXXXX escape", u};
        uint32_t v = 0;
        for (std::size_t k = u + 1; k <= u + 4; ++k) {
            int h = hex_value(s_[k]);
            if (h < 0) throw SyntaxError{"Invalid \\uXXXX escape", u};
            v = v * 16 + static_cast<uint32_t>(h);
        }
        return v;
    }

    // The string whose opening quote is at pos_; leaves pos_ after the closing quote.
    std::string string() {
        // begin keeps the opening quote's offset for the unterminated-string message.
        const std::size_t begin = pos_;
        std::size_t i = pos_ + 1;
        std::string out;
        while (true) {
            std::size_t run = i;
            // Plain bytes are copied one run at a time; the scan stops only at a quote, a
            // backslash, a byte below 0x20 or the end. Bytes at 0x80 and above pass, since parse
            // has already checked UTF-8.
            while (i < s_.size() && s_[i] != '"' && s_[i] != '\\' &&
                   static_cast<unsigned char>(s_[i]) >= 0x20) {
                ++i;
            }
            out.append(s_.substr(run, i - run));
            if (i >= s_.size()) throw SyntaxError{"Unterminated string starting at", begin};
            char c = s_[i];
            if (c == '"') {
                pos_ = i + 1;
                return out;
            }
            // Only a byte below 0x20 can be left at this point.
            if (c != '\\') throw SyntaxError{"Invalid control character at", i};
            if (i + 1 >= s_.size()) throw SyntaxError{"Unterminated string starting at", begin};
            char e = s_[i + 1];
            if (e != 'u') {
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    default: throw SyntaxError{"Invalid \\escape", i};
                }
                // A short escape spans two bytes.
                i += 2;
                continue;
            }
            std::size_t u = i + 1;
            uint32_t cp = hex4(u);
            i = u + 5;
            if (cp >= 0xD800 && cp <= 0xDBFF && at(i, '\\') && at(i + 1, 'u')) {
                uint32_t low = hex4(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            // The interpreter keeps a lone surrogate; UTF-8 text cannot hold one.
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                throw SyntaxError{"Lone surrogate in \\uXXXX escape", u};
            }
            append_utf8(out, cp);
        }
    }

    // Checked on entering every object or array. The error carries no position, so locate prints
    // only the message.
    void enter(int depth, bool object) const {
        if (depth >= kMaxDepth) {
            throw SyntaxError{object ? "maximum recursion depth exceeded while decoding a JSON "
                                       "object from a unicode string"
                                     : "maximum recursion depth exceeded while decoding a JSON "
                                       "array from a unicode string",
                              pos_, false};
        }
    }

    [[gnu::noinline]] ordered_json object(int depth) {
        enter(depth, true);
        // Steps over the '{' that value() found.
        ++pos_;
        Members members;
        skip_space();
        if (at(pos_, '}')) {
            ++pos_;
            return members.take();
        }
        while (true) {
            // After '{' or ',' only a quoted name may follow, so a trailing comma in an object is
            // refused here.
            if (!at(pos_, '"')) {
                throw SyntaxError{"Expecting property name enclosed in double quotes", pos_};
            }
            std::string key = string();
            skip_space();
            if (!at(pos_, ':')) throw SyntaxError{"Expecting ':' delimiter", pos_};
            ++pos_;
            skip_space();
            // The value is parsed one level deeper; put decides whether the key adds a member or
            // replaces an earlier one.
            members.put(std::move(key), value(depth + 1));
            skip_space();
            if (at(pos_, '}')) {
                ++pos_;
                return members.take();
            }
            if (!at(pos_, ',')) throw SyntaxError{"Expecting ',' delimiter", pos_};
            ++pos_;
            skip_space();
        }
    }

    [[gnu::noinline]] ordered_json array(int depth) {
        enter(depth, false);
        ++pos_;
        ordered_json::array_t elements;
        skip_space();
        // Same shape as object(): an empty container right after the bracket, otherwise element,
        // separator, repeat. A trailing comma fails inside value() with "Expecting value".
        if (at(pos_, ']')) {
            ++pos_;
            return ordered_json(std::move(elements));
        }
        while (true) {
            elements.push_back(value(depth + 1));
            skip_space();
            if (at(pos_, ']')) {
                ++pos_;
                return ordered_json(std::move(elements));
            }
            if (!at(pos_, ',')) throw SyntaxError{"Expecting ',' delimiter", pos_};
            ++pos_;
            skip_space();
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// "msg: line L column C (char N)", positions in code points as the interpreter counts them.
std::string locate(std::string_view text, const SyntaxError& e) {
    // An error with located false returns the bare message.
    std::string out = e.message;
    if (!e.located) return out;
    std::string_view before = text.substr(0, e.pos);
    std::size_t line = 1;
    for (char c : before) line += c == '\n' ? 1 : 0;
    std::size_t nl = before.rfind('\n');
    std::string_view last_line = nl == std::string_view::npos ? before : before.substr(nl + 1);
    out += ": line " + std::to_string(line) + " column " +
           std::to_string(text::code_points(last_line) + 1) + " (char " +
           std::to_string(text::code_points(before)) + ")";
    return out;
}

}  // namespace

Result<ordered_json, std::string> parse(std::string_view text) {
    // Invalid UTF-8 is refused before parsing, so the Parser only ever sees well-formed multi-byte
    // sequences.
    if (!text::valid_utf8(text)) return fail(std::string("JSON text is not valid UTF-8"));
    // A leading BOM is reported with its location at offset 0.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail(locate(text, {"Unexpected UTF-8 BOM (decode using utf-8-sig)", 0}));
    }
    try {
        // Only SyntaxError is caught; any other exception, such as an allocation failure, passes
        // on to the caller.
        return Parser(text).document();
    } catch (const SyntaxError& e) {
        return fail(locate(text, e));
    }
}

Result<ordered_json, std::string> parse_reply(std::string_view body) {
    // A reply body gets its own message for invalid UTF-8; a valid body is then decoded by parse.
    if (!text::valid_utf8(body)) return fail(std::string("'utf-8' codec can't decode the reply body"));
    return parse(body);
}

// Zero, an empty string, binary or container, null and discarded are false, and everything else is
// true; a NaN float compares unequal to 0.0 and so is true.
bool is_truthy(const ordered_json& v) {
    switch (v.type()) {
        case ordered_json::value_t::boolean: return v.get<bool>();
        case ordered_json::value_t::number_integer: return v.get<int64_t>() != 0;
        case ordered_json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
        case ordered_json::value_t::number_float: return v.get<double>() != 0.0;
        case ordered_json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case ordered_json::value_t::binary: return !v.get_binary().empty();
        case ordered_json::value_t::array:
        case ordered_json::value_t::object: return !v.empty();
        case ordered_json::value_t::null:
        case ordered_json::value_t::discarded: return false;
    }
    return false;
}

}  // namespace common::json
