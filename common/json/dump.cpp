/*
 * Writes an nlohmann ordered_json value as JSON text in one of two forms: store (indent 2,
 * non-ASCII kept as is) and compact (one line, everything outside printable ASCII escaped). Each
 * public function builds a Writer with its indent and ascii flag. Writer::value then walks the
 * tree recursively and appends to a single output string. In that walk, separator and newline
 * place commas and line breaks by indent, append_string escapes values and keys alike, and
 * append_float writes doubles through text::float_repr. Strings are checked as UTF-8 with ICU's
 * U8_NEXT while they are written, and every failure throws std::invalid_argument, so run returns
 * either the whole text or nothing.
 */
#include "common/json/dump.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <unicode/utf8.h>

#include "common/text/numbers.h"

namespace common::json {

namespace {

using nlohmann::ordered_json;

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, uint32_t unit) {
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 0xF]);
    out.push_back(kHex[(unit >> 8) & 0xF]);
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
}

// The escapes both forms share: quote, backslash and the control characters. Returns false
// for a character that is written some other way.
bool append_short_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return true;
        case '\\': out += "\\\\"; return true;
        case '\n': out += "\\n"; return true;
        case '\r': out += "\\r"; return true;
        case '\t': out += "\\t"; return true;
        case '\b': out += "\\b"; return true;
        case '\f': out += "\\f"; return true;
        default:
            if (c < 0x20) {
                append_u_escape(out, c);
                return true;
            }
            return false;
    }
}

[[noreturn]] void throw_not_utf8() {
    throw std::invalid_argument("JSON string is not valid UTF-8");
}

// Decodes the code point at i (a lead byte >= 0x80); returns its length. Rejects overlong
// forms, surrogates and values beyond U+10FFFF.
std::size_t decode(std::string_view s, std::size_t i, uint32_t& cp) {
    // U8_NEXT works on int32_t offsets, which is why append_string refuses longer strings; it
    // advances idx past the sequence and sets c negative for an ill-formed one.
    int32_t idx = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    if (c < 0) throw_not_utf8();
    cp = static_cast<uint32_t>(c);
    // The byte count of the sequence: 2 to 4, since the lead byte is at least 0x80.
    return static_cast<std::size_t>(idx) - i;
}

// `ascii` selects the compact form's escaping; keys go through here too, so they get the same
// UTF-8 check and escapes as values.
void append_string(std::string& out, std::string_view s, bool ascii) {
    // Checked before anything is appended, so the int32_t offsets handed to U8_NEXT cannot
    // overflow.
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::invalid_argument("JSON string is too long");
    }
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!append_short_escape(out, c)) {
                // DEL (0x7F) is not below 0x20 but lies outside printable ASCII, so only the
                // compact form escapes it and the store form writes it raw.
                if (ascii && c == 0x7F) {
                    append_u_escape(out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        uint32_t cp;
        std::size_t n = decode(s, i, cp);
        // The store form copies the already validated bytes unchanged.
        if (!ascii) {
            out.append(s.substr(i, n));
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            // Beyond the BMP the code point becomes a UTF-16 surrogate pair: U+1F600 gives v =
            // 0xF600, a high unit of 0xD800|0x3D = 0xD83D and a low unit of 0xDC00|0x200 = 0xDE00.
            uint32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 | (v >> 10));
            append_u_escape(out, 0xDC00 | (v & 0x3FF));
        }
        i += n;
    }
    out.push_back('"');
}

// The message ends with float_repr of the value, which is why the tests expect "nan", "inf" and
// "-inf" there.
void append_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        throw std::invalid_argument("Out of range float values are not JSON compliant: " +
                                    text::float_repr(d));
    }
    out += text::float_repr(d);
}

// Writes values in one of the two forms. `indent` < 0 selects the compact form.
class Writer {
public:
    // A negative indent selects the compact form; `ascii` selects the escaping of non-ASCII text.
    Writer(int indent, bool ascii) : indent_(indent), ascii_(ascii) {}

    // The whole text is built in out_ before it is returned, so an exception thrown at any depth
    // leaves the caller with no text at all.
    std::string run(const ordered_json& v) {
        value(v, 0);
        return std::move(out_);
    }

private:
    // A line break followed by indent_ * level spaces; it is only called in the indented form,
    // where indent_ is not negative.
    void newline(int level) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(indent_ * level), ' ');
    }

    // Before the element at `index` of a container at `level`.
    void separator(std::size_t index, int level) {
        // Compact form: ", " between elements and nothing before the first. Indented form: ','
        // after the previous element, then a new line one level deeper than the container, so
        // members of a level-0 object start two spaces in.
        if (indent_ < 0) {
            if (index > 0) out_ += ", ";
        } else {
            if (index > 0) out_.push_back(',');
            newline(level + 1);
        }
    }

    void value(const ordered_json& v, int level) {
        switch (v.type()) {
            case ordered_json::value_t::null: out_ += "null"; return;
            case ordered_json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
            // Signed and unsigned integers are written separately, so every value from int64 min
            // up to uint64 max keeps all its digits.
            case ordered_json::value_t::number_integer:
                out_ += std::to_string(v.get<int64_t>());
                return;
            case ordered_json::value_t::number_unsigned:
                out_ += std::to_string(v.get<uint64_t>());
                return;
            case ordered_json::value_t::number_float: append_float(out_, v.get<double>()); return;
            case ordered_json::value_t::string:
                append_string(out_, v.get_ref<const std::string&>(), ascii_);
                return;
            case ordered_json::value_t::array: {
                // Both forms write an empty container as [] or {} with no line break inside.
                if (v.empty()) {
                    out_ += "[]";
                    return;
                }
                out_.push_back('[');
                std::size_t index = 0;
                for (const auto& element : v) {
                    separator(index++, level);
                    value(element, level + 1);
                }
                // The closing bracket goes on a new line at the container's own level.
                if (indent_ >= 0) newline(level);
                out_.push_back(']');
                return;
            }
            case ordered_json::value_t::object: {
                if (v.empty()) {
                    out_ += "{}";
                    return;
                }
                out_.push_back('{');
                std::size_t index = 0;
                // Iterating the underlying object_t writes members in the insertion order that
                // ordered_json keeps.
                for (const auto& [key, member] : v.get_ref<const ordered_json::object_t&>()) {
                    separator(index++, level);
                    append_string(out_, key, ascii_);
                    // Both forms use ": " after a key.
                    out_ += ": ";
                    value(member, level + 1);
                }
                if (indent_ >= 0) newline(level);
                out_.push_back('}');
                return;
            }
            // Binary and discarded values have no JSON text, so both throw.
            case ordered_json::value_t::binary:
                throw std::invalid_argument("Object of type binary is not JSON serializable");
            case ordered_json::value_t::discarded:
                throw std::invalid_argument("a discarded value is not JSON serializable");
        }
        // Reached only for a type value outside the cases listed above.
        throw std::invalid_argument("unknown JSON value type");
    }

    int indent_;
    bool ascii_;
    std::string out_;
};

}  // namespace

// Indent 2 with non-ASCII text kept as is.
std::string dump_store(const ordered_json& v) { return Writer(2, false).run(v); }

// No indent, and every character outside printable ASCII is escaped.
std::string dump_compact(const ordered_json& v) { return Writer(-1, true).run(v); }

}  // namespace common::json
