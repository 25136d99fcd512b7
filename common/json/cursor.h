#pragma once
// A forward reader over JSON text for large replies of a known shape (listing pages): it checks
// every byte the way common::json::parse does but builds nothing the caller does not ask for.
// Where the text holds anything it leaves to that decoder (invalid JSON above all, whose error
// text only the decoder makes, but also escapes in member names and deep nesting) it throws
// LeftToDecoder; the caller then decodes the text in full. Works on the bytes alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common::json {

// Thrown where the text goes back to the full decoder.
struct LeftToDecoder {};

class Cursor {
public:
    // Well below the decoder's own limit: deeper texts are simply decoded in full.
    static constexpr int kMaxDepth = 64;

    explicit Cursor(std::string_view text) : s_(text) {}

    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    std::size_t pos() const { return pos_; }

    // Passes over white space (space, tab, CR, LF).
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) throw LeftToDecoder{};
    }
    // Opens an object or array at `depth` ('{' or '['), then passes the space after it.
    void open(char c, int depth) {
        if (depth >= kMaxDepth) throw LeftToDecoder{};
        expect(c);
        space();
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
    std::string_view key();
    // The string at the cursor, checked as the decoder checks it (UTF-8, control characters,
    // escapes, surrogates): its raw text between the quotes; `escaped` is set when it holds
    // escapes (the raw text is then not the value).
    std::string_view string(bool& escaped);
    // Checks and passes over any value.
    void skip(int depth);
    // The end of the text: only white space may follow.
    void finish() {
        space();
        if (pos_ != s_.size()) throw LeftToDecoder{};
    }

    // Values read as the decoder reads them; any other value is passed over.
    // A string value into `out` (true), or false for a value of another type.
    bool text(std::string& out, int depth);
    // A number as whole_number gives it for the decoded value; 0 for a value of another type.
    int64_t whole(int depth);
    // A string value into `out`, or "" for a value of another type.
    void text_or_empty(std::string& out, int depth) {
        if (!text(out, depth)) out.clear();
    }
    // The members of the object at the cursor, each handed to `member(key, depth)` (the depth
    // of its value); a value that is not an object is passed over (false) and `member` is not
    // called.
    template <class Member>
    bool members(int depth, Member&& member) {
        if (peek() != '{') {
            skip(depth);
            return false;
        }
        open('{', depth);
        if (take('}')) return true;
        while (true) {
            member(key(), depth + 1);
            if (end_of('}')) return true;
        }
    }

private:
    void number();
    bool word(std::string_view w);
    std::size_t escape(std::size_t i) const;
    uint32_t hex4(std::size_t u) const;
    bool at(std::size_t i, char c) const { return i < s_.size() && s_[i] == c; }
    nlohmann::ordered_json decoded(std::size_t start) const;

    std::string_view s_;
    std::size_t pos_ = 0;
};

// A JSON number as a whole number, any fraction dropped; 0 for other types, NaN, infinities
// and values beyond 64 bits.
int64_t whole_number(const nlohmann::ordered_json& v);

}  // namespace common::json
