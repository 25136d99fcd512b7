#include "common/json/py_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/text/numbers.h"

namespace common::json {

namespace {

void append_code_point_escape(std::string& out, char32_t cp) {
    static const char* hex = "0123456789abcdef";
    int digits = cp < 0x100 ? 2 : cp < 0x10000 ? 4 : 8;
    out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
    for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(cp >> (4 * i)) & 15]);
}

// str.isprintable() for one code point: everything but the control, format, surrogate,
// private-use, unassigned and separator categories (the plain space excepted).
bool printable(UChar32 cp) {
    if (cp == ' ') return true;
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// repr() of a text: single quotes unless it holds a single quote and no double quote;
// characters that are not printable written as \x, \u or \U escapes.
std::string repr_text(const std::string& s) {
    bool single = s.find('\'') != std::string::npos;
    bool dbl = s.find('"') != std::string::npos;
    char q = single && !dbl ? '"' : '\'';
    std::string out(1, q);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 cp;
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0) {
            append_code_point_escape(out, bytes[start]);  // not UTF-8: never from a decoded value
            continue;
        }
        if (cp == q || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (!printable(cp)) {
            append_code_point_escape(out, static_cast<char32_t>(cp));
        } else {
            out.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    out.push_back(q);
    return out;
}

}  // namespace

std::string py_repr(const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::null: return "None";
        case nlohmann::ordered_json::value_t::boolean: return v.get<bool>() ? "True" : "False";
        case nlohmann::ordered_json::value_t::number_integer: return text::decimal(v.get<int64_t>());
        case nlohmann::ordered_json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
        case nlohmann::ordered_json::value_t::number_float: return text::float_repr(v.get<double>());
        case nlohmann::ordered_json::value_t::string: return repr_text(v.get_ref<const std::string&>());
        case nlohmann::ordered_json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                out += py_repr(e);
                first = false;
            }
            return out + "]";
        }
        case nlohmann::ordered_json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                out += repr_text(it.key());
                out += ": ";
                out += py_repr(it.value());
                first = false;
            }
            return out + "}";
        }
        default: return "None";
    }
}

std::string py_str(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    return py_repr(v);
}

}  // namespace common::json
