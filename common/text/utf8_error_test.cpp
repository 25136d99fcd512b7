#include "common/text/utf8_error.h"

#include <gtest/gtest.h>

namespace {

using common::text::utf8_decode_error;

TEST(Utf8DecodeError, ValidTextHasNone) {
    EXPECT_FALSE(utf8_decode_error(""));
    EXPECT_FALSE(utf8_decode_error("file:///home/u/OneDrive_Skorvin Skorvin_OneDrive_Duzar\n"));
    EXPECT_FALSE(utf8_decode_error("\xC5\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C"));
}

TEST(Utf8DecodeError, WordedAsTheInterpreterDoes) {
    const struct {
        std::string_view bytes;
        const char* text;
    } cases[] = {
        {"\xff", "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"},
        {"ab\x80", "'utf-8' codec can't decode byte 0x80 in position 2: invalid start byte"},
        {"ab\xE2\x82", "'utf-8' codec can't decode bytes in position 2-3: unexpected end of data"},
        {"ab\xE2\x82x", "'utf-8' codec can't decode bytes in position 2-3: invalid continuation byte"},
        {"\xE0\x80", "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
        {"\xED\xA0\x80", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
        {"\xF0\x90\x80x", "'utf-8' codec can't decode bytes in position 0-2: invalid continuation byte"},
        {"\xF0\x90", "'utf-8' codec can't decode bytes in position 0-1: unexpected end of data"},
        {"\xC2", "'utf-8' codec can't decode byte 0xc2 in position 0: unexpected end of data"},
        {"\xF4\x90\x80\x80", "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
        {"\xC0\xAF", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
    };
    for (const auto& c : cases) {
        auto text = utf8_decode_error(c.bytes);
        ASSERT_TRUE(text) << c.text;
        EXPECT_EQ(*text, c.text);
    }
}

}  // namespace
