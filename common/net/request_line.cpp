/*
 * Judges a raw request line, read as Latin-1, as the interpreter would, and renders bytes as its
 * repr() for the error messages. A line is split on Latin-1 white space; with three or more words
 * the last must be a valid version, and then exactly three words are required.
 */
#include "common/net/request_line.h"

#include <vector>

namespace common::net {
namespace {

// str.split() white space over the Latin-1 range.
bool is_space(unsigned char c) {
    // Covers space, tab through carriage return, the separators 0x1C to 0x1F, NEL and no-break
    // space; a line of only these splits into no words.
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 ||
           c == 0xA0;
}

bool is_printable(unsigned char c) {
    // DEL, the C1 range, no-break space 0xA0 and soft hyphen 0xAD count as unprintable and get \x
    // escapes.
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c != 0xAD);
}

void append_latin1_as_utf8(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // Latin-1 bytes map to U+0080..U+00FF, which UTF-8 writes in two bytes: 0xE9 becomes 0xC3
        // 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

RequestLineCheck rejected(int code, std::string message) {
    RequestLineCheck check;
    check.verdict = LineVerdict::kRejected;
    check.error = {code, std::move(message)};
    return check;
}

}  // namespace

std::string latin1_repr(std::string_view bytes) {
    const bool has_single = bytes.find('\'') != std::string_view::npos;
    const bool has_double = bytes.find('"') != std::string_view::npos;
    // Single quotes are the default; double quotes are used only when the bytes hold a ' and no ",
    // so "it's" needs no escape.
    const char quote = has_single && !has_double ? '"' : '\'';
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(1, quote);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += ch;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (is_printable(c)) {
            append_latin1_as_utf8(out, c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += quote;
    return out;
}

RequestLineCheck check_request_line(std::string_view line) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) return {LineVerdict::kEmpty, {}, {}};
    if (words.size() >= 3) {
        const std::string_view version = words.back();
        constexpr std::string_view kPrefix = "HTTP/";
        bool valid = version.substr(0, kPrefix.size()) == kPrefix;
        std::string_view number;
        if (valid) {
            number = version.substr(kPrefix.size());
            const std::size_t dot = number.find('.');
            valid = dot != std::string_view::npos &&
                    number.find('.', dot + 1) == std::string_view::npos;
            if (valid) {
                const std::string_view major = number.substr(0, dot);
                const std::string_view minor = number.substr(dot + 1);
                valid = all_digits(major) && all_digits(minor) && major.size() <= 10 &&
                        minor.size() <= 10;
                // A well-formed major of 2 or more gives 505, and the ten-digit limits keep stoull
                // in range: "HTTP/2.0" gives 505, while "HTTP/1.x" fails the digit check and gives
                // 400.
                if (valid && std::stoull(std::string(major)) >= 2) {
                    return rejected(505, "Invalid HTTP version (" + std::string(number) + ")");
                }
            }
        }
        if (!valid) return rejected(400, "Bad request version (" + latin1_repr(version) + ")");
    }
    // Two words pass only as an HTTP/0.9 GET, and even that is refused by the next check, which
    // accepts three words only.
    if (words.size() == 2 && words[0] != "GET")
        return rejected(400, "Bad HTTP/0.9 request type (" + latin1_repr(words[0]) + ")");
    if (words.size() != 3) return rejected(400, "Bad request syntax (" + latin1_repr(line) + ")");
    // The last word begins with "HTTP/", so dropping five characters leaves the number as written,
    // such as "1.1".
    return {LineVerdict::kAccepted, {}, std::string(words.back().substr(5))};
}

}  // namespace common::net
