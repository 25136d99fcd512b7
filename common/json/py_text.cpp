#include "common/json/py_text.h"

#include "common/text/numbers.h"

namespace common::json {

namespace {

void append_code_point_escape(std::string& out, char32_t cp) {
    static const char* hex = "0123456789abcdef";
    int digits = cp < 0x100 ? 2 : cp < 0x10000 ? 4 : 8;
    out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
    for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(cp >> (4 * i)) & 15]);
}

// repr() of a text: single quotes unless it holds a single quote and no double quote.
std::string repr_text(const std::string& s) {
    bool single = s.find('\'') != std::string::npos;
    bool dbl = s.find('"') != std::string::npos;
    char q = single && !dbl ? '"' : '\'';
    std::string out(1, q);
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == static_cast<unsigned char>(q) || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            append_code_point_escape(out, c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            // C1 controls (U+0080..U+009F) are not printable.
            append_code_point_escape(out, static_cast<unsigned char>(s[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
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
