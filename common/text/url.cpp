#include "common/text/url.h"
#include "common/text/ascii.h"

#include <cctype>

#include "common/text/unicode.h"

namespace common::url {

namespace {

using text::hex_value;

const char* kHex = "0123456789ABCDEF";

// ASCII only: the C library's classes follow the process locale, where bytes above 0x7F may
// count as letters.
bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(unsigned char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

bool unreserved(unsigned char c) {
    return ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void put_escape(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// UTF-8 decoding with errors="replace": each maximal invalid part becomes U+FFFD.
std::string replace_invalid(const std::string& bytes) {
    if (text::valid_utf8(bytes)) return bytes;
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len != 0 && i + len <= bytes.size() && text::valid_utf8(std::string_view(bytes).substr(i, len))) {
            out.append(bytes, i, len);
            i += len;
            continue;
        }
        out += "\xEF\xBF\xBD";
        ++i;
        while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

}  // namespace

std::string quote_path(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (unreserved(c) || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            put_escape(out, c);
        }
    }
    return out;
}

std::string quote_plus(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            put_escape(out, c);
        }
    }
    return out;
}

std::string form_encode(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += quote_plus(name);
        out.push_back('=');
        out += quote_plus(value);
    }
    return out;
}

namespace {

std::string percent_decode(std::string_view s, bool plus_is_space) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+' && plus_is_space) {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() &&
                   hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return replace_invalid(bytes);
}

}  // namespace

std::string unquote(std::string_view s) { return percent_decode(s, false); }

std::string unquote_plus(std::string_view s) { return percent_decode(s, true); }

Pairs parse_query(std::string_view query) {
    Pairs out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        std::string_view part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        auto eq = part.find('=');
        if (eq != std::string_view::npos && eq + 1 < part.size()) {
            out.emplace_back(unquote_plus(part.substr(0, eq)), unquote_plus(part.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

std::optional<std::string> first_value(const Pairs& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (n == name) return v;
    }
    return std::nullopt;
}

std::string without_query(std::string_view address) {
    return std::string(address.substr(0, address.find_first_of("?#")));
}

Parts split(std::string_view address) {
    Parts p;
    std::string_view rest = address;
    // Scheme: letters first, then letters, digits, "+-." up to ":".
    auto colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 && ascii_alpha(static_cast<unsigned char>(rest[0]))) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i) {
            unsigned char c = static_cast<unsigned char>(rest[i]);
            if (!(ascii_alnum(c) || c == '+' || c == '-' || c == '.')) ok = false;
        }
        if (ok) {
            p.scheme = text::lower(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        p.netloc = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        p.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    auto q = rest.find('?');
    if (q != std::string_view::npos) {
        p.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    p.path = std::string(rest);

    std::string_view hostport = p.netloc;
    auto at = hostport.rfind('@');
    if (at != std::string_view::npos) hostport.remove_prefix(at + 1);
    if (hostport.starts_with("[")) {
        auto close = hostport.find(']');
        p.host = std::string(hostport.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (close != std::string_view::npos) {
            auto after = hostport.substr(close + 1);
            if (after.starts_with(":")) p.port_text = std::string(after.substr(1));
        }
    } else {
        auto pc = hostport.find(':');
        p.host = std::string(hostport.substr(0, pc));
        if (pc != std::string_view::npos) p.port_text = std::string(hostport.substr(pc + 1));
    }
    p.host = text::lower(p.host);
    return p;
}

std::optional<int> port(const Parts& parts) {
    if (parts.port_text.empty()) return std::nullopt;
    const std::string& t = parts.port_text;
    bool digits = true;
    for (char c : t) {
        if (c < '0' || c > '9') digits = false;
    }
    if (!digits) throw UrlError("Port could not be cast to integer value as '" + t + "'");
    if (t.size() > 6) throw UrlError("Port out of range 0-65535");
    int v = std::stoi(t);
    if (v > 65535) throw UrlError("Port out of range 0-65535");
    return v;
}

}  // namespace common::url
