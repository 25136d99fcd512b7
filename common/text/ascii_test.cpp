#include "common/text/ascii.h"

#include <gtest/gtest.h>

namespace {

using namespace common::text;

TEST(Ascii, HexValueTakesBothCasesAndRefusesTheRest) {
    const struct { char c; int want; } cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', -1}, {'G', -1}, {' ', -1}, {'/', -1}, {':', -1}, {'\xB0', -1},
    };
    for (const auto& t : cases) EXPECT_EQ(hex_value(t.c), t.want) << t.c;
}

TEST(Ascii, TokenCharactersAreLettersDigitsAndTheListedMarks) {
    for (char c : std::string_view("aZ09!#$%&'*+-.^_`|~")) EXPECT_TRUE(is_token_char(c)) << c;
    for (char c : std::string_view(" :\"(),/;<=>?@[\\]{}\t\r\n\x7F")) EXPECT_FALSE(is_token_char(c)) << c;
    EXPECT_FALSE(is_token_char(0));
    EXPECT_FALSE(is_token_char(0xC3));
}

TEST(Ascii, SameNameFoldsAsciiCaseOnly) {
    EXPECT_TRUE(same_name("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(same_name("Content-Length", "Content-Lengt"));
    EXPECT_FALSE(same_name("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII, not folded
    EXPECT_TRUE(same_name("", ""));
}

}  // namespace
