#pragma once
// Random damage to a text, for the tests of readers that must read whatever they still read
// exactly as the full decoder reads it: one to three characters replaced, inserted or removed,
// drawn from the characters that matter to JSON (and a few bytes that are not ASCII).
#include <random>
#include <string>
#include <string_view>

namespace common::testing {

inline std::string damaged(std::string text, std::mt19937& rng) {
    static constexpr std::string_view kAlphabet = "{}[]:,\" \\u0123456789.eE+-ntfNI\xC3\xBC\xF0\x9F\x98\x80\x01";
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = rng() % text.size();
        const char c = kAlphabet[rng() % kAlphabet.size()];
        switch (rng() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.erase(at, 1); break;
        }
    }
    return text;
}

}  // namespace common::testing
