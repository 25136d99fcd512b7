#include "skygate/drive/listing_page.h"
#include "common/text/ascii.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "common/json/parse.h"
#include "common/text/unicode.h"
#include "skygate/drive/drive_item.h"

namespace skygate::drive {

namespace {

using common::text::hex_value;
using common::text::is_digit;

using Json = nlohmann::ordered_json;

// Thrown where the text goes back to the full decoder.
struct GiveUp {};

// Well below the decoder's own limit: deeper texts are simply decoded in full.
constexpr int kMaxDepth = 64;

// Bytes that may stand in a string as they are: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// Whether any of the eight bytes in `w` may not stand in a string as it is (a quote, a
// backslash, a control character, a byte of a multi-byte sequence). It may answer yes
// wrongly, never no: the caller then looks byte by byte.
bool any_special(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    auto zero_byte = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    const bool below_space = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
    return (w & kHigh) != 0 || below_space || zero_byte(w ^ (kOnes * '"')) || zero_byte(w ^ (kOnes * '\\'));
}

bool one_of(std::string_view key, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (key == n) return true;
    }
    return false;
}

class Reader {
public:
    Reader(std::string_view text, std::string_view parent) : s_(text), parent_(parent) {}

    ListingPage page() {
        ListingPage out;
        space();
        expect('{');
        space();
        if (!take('}')) {
            while (true) {
                const std::string_view key = key_then_colon();
                if (key == "value") {
                    if (peek() == '[') {
                        out.items = items();
                    } else {
                        skip(1);
                        out.items.clear();
                    }
                } else if (key == "@odata.nextLink") {
                    if (peek() == '"') {
                        out.next_link = whole(1).get<std::string>();
                    } else {
                        skip(1);
                        out.next_link.reset();
                    }
                } else {
                    skip(1);
                }
                if (end_of('}')) break;
            }
        }
        space();
        if (pos_ != s_.size()) throw GiveUp{};
        return out;
    }

private:
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    void expect(char c) {
        if (!take(c)) throw GiveUp{};
    }

    // After a member or element: true at the closing bracket, false after a comma.
    bool end_of(char close) {
        space();
        if (take(close)) return true;
        expect(',');
        space();
        return false;
    }

    // A member name without escapes (a name with escapes could spell a wanted one), then ':'.
    std::string_view key_then_colon() {
        if (peek() != '"') throw GiveUp{};
        bool escaped = false;
        std::string_view key = string(escaped);
        if (escaped) throw GiveUp{};
        space();
        expect(':');
        space();
        return key;
    }

    // Four hex digits after the "u" at index `u`, under the decoder's conditions.
    uint32_t hex4(std::size_t u) const {
        if (u + 5 >= s_.size()) throw GiveUp{};
        uint32_t v = 0;
        for (std::size_t k = u + 1; k <= u + 4; ++k) {
            int h = hex_value(s_[k]);
            if (h < 0) throw GiveUp{};
            v = v * 16 + static_cast<uint32_t>(h);
        }
        return v;
    }

    // The string whose opening quote is at pos_, checked as the decoder checks it (UTF-8,
    // control characters, escapes, surrogates); returns its raw text between the quotes.
    std::string_view string(bool& escaped) {
        const std::size_t begin = pos_ + 1;
        std::size_t i = begin;
        const std::size_t n = s_.size();
        while (true) {
            // Eight bytes at a time through the plain run (most of a page is such runs).
            for (uint64_t w; i + 8 <= n; i += 8) {
                std::memcpy(&w, s_.data() + i, 8);
                if (any_special(w)) break;
            }
            while (i < n && kPlain[static_cast<unsigned char>(s_[i])]) ++i;
            if (i >= n) throw GiveUp{};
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
            if (c < 0x80) throw GiveUp{};  // a control character
            const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            if (len == 0 || n - i < len || !common::text::valid_utf8(s_.substr(i, len))) throw GiveUp{};
            i += len;
        }
    }

    // The escape at `i`; returns the index after it.
    std::size_t escape(std::size_t i) const {
        if (i + 1 >= s_.size()) throw GiveUp{};
        const char e = s_[i + 1];
        if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            return i + 2;
        }
        if (e != 'u') throw GiveUp{};
        const uint32_t cp = hex4(i + 1);
        i += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && peek_at(i, '\\') && peek_at(i + 1, 'u')) {
            const uint32_t low = hex4(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) return i + 6;  // a surrogate pair
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) throw GiveUp{};  // a lone surrogate
        return i;
    }

    bool peek_at(std::size_t i, char c) const { return i < s_.size() && s_[i] == c; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?, cut where the decoder cuts it.
    void number() {
        std::size_t i = pos_;
        if (peek_at(i, '-')) ++i;
        if (peek_at(i, '0')) {
            ++i;
        } else if (i < s_.size() && is_digit(s_[i])) {
            while (i < s_.size() && is_digit(s_[i])) ++i;
        } else {
            throw GiveUp{};
        }
        if (peek_at(i, '.') && i + 1 < s_.size() && is_digit(s_[i + 1])) {
            i += 2;
            while (i < s_.size() && is_digit(s_[i])) ++i;
        }
        if (peek_at(i, 'e') || peek_at(i, 'E')) {
            std::size_t j = i + 1;
            if (peek_at(j, '-') || peek_at(j, '+')) ++j;
            if (j < s_.size() && is_digit(s_[j])) {
                while (j < s_.size() && is_digit(s_[j])) ++j;
                i = j;
            }
        }
        pos_ = i;
    }

    bool word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    // Checks and passes over any value.
    void skip(int depth) {
        if (depth >= kMaxDepth) throw GiveUp{};
        switch (peek()) {
            case '{':
                ++pos_;
                space();
                if (take('}')) return;
                while (true) {
                    if (peek() != '"') throw GiveUp{};
                    bool escaped = false;
                    string(escaped);
                    space();
                    expect(':');
                    space();
                    skip(depth + 1);
                    if (end_of('}')) return;
                }
            case '[':
                ++pos_;
                space();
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

    // Any value, decoded as the decoder decodes it: text without escapes and unsigned
    // integers directly, anything else by the decoder itself.
    Json whole(int depth) {
        const std::size_t start = pos_;
        const char c = peek();
        if (c == '"') {
            bool escaped = false;
            std::string_view raw = string(escaped);
            if (!escaped) return Json(std::string(raw));
        } else if (is_digit(c)) {
            number();
            uint64_t v = 0;
            auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
            if (ec == std::errc() && end == s_.data() + pos_) return Json(v);
        } else {
            skip(depth);
        }
        auto doc = common::json::parse(s_.substr(start, pos_ - start));
        if (!doc) throw GiveUp{};
        return std::move(*doc);
    }

    // An object holding only the members named (each made by `member`); any other value whole.
    template <class Member>
    Json only(int depth, std::initializer_list<std::string_view> names, Member&& member) {
        if (peek() != '{') return whole(depth);
        if (depth >= kMaxDepth) throw GiveUp{};
        ++pos_;
        Json out = Json::object();
        space();
        if (take('}')) return out;
        while (true) {
            const std::string_view key = key_then_colon();
            if (one_of(key, names)) {
                out[std::string(key)] = member(key, depth + 1);
            } else {
                skip(depth + 1);
            }
            if (end_of('}')) return out;
        }
    }

    Json only(int depth, std::initializer_list<std::string_view> names) {
        return only(depth, names, [this](std::string_view, int d) { return whole(d); });
    }

    // The thumbnail sets: the listing reads the URLs of the first set only, so the others are
    // passed over (the list stays non-empty, which is all that is asked of it).
    Json thumbnails(int depth) {
        if (peek() != '[') return whole(depth);
        if (depth >= kMaxDepth) throw GiveUp{};
        ++pos_;
        Json out = Json::array();
        space();
        if (take(']')) return out;
        out.push_back(only(depth + 1, {"small", "medium", "large"},
                           [this](std::string_view, int d) { return only(d, {"url"}); }));
        while (!end_of(']')) skip(depth + 1);
        return out;
    }

    CloudItem item() {
        Json fields = only(1, {"id", "name", "size", "lastModifiedDateTime", "webUrl", "@microsoft.graph.downloadUrl",
                               "file", "folder", "thumbnails", "image", "video", "photo"},
                           [this](std::string_view key, int d) { return member(key, d); });
        return parse_drive_item(fields, parent_);
    }

    // One member of a drive item, reduced to what parse_drive_item reads of it. The facets
    // stay whole: their emptiness counts, not only their sizes.
    Json member(std::string_view key, int depth) {
        if (key == "file") return only(depth, {"mimeType"});
        if (key == "folder") return only(depth, {"childCount"});
        if (key == "thumbnails") return thumbnails(depth);
        return whole(depth);
    }

    std::vector<CloudItem> items() {
        ++pos_;
        std::vector<CloudItem> out;
        space();
        if (take(']')) return out;
        while (true) {
            if (peek() != '{') throw GiveUp{};
            out.push_back(item());
            if (end_of(']')) return out;
        }
    }

    std::string_view s_;
    std::string_view parent_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<ListingPage> read_listing_page(std::string_view text, std::string_view parent_path) {
    try {
        return Reader(text, parent_path).page();
    } catch (const GiveUp&) {
        return std::nullopt;
    }
}

}  // namespace skygate::drive
