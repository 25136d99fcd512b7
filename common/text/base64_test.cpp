#include "common/text/base64.h"

#include <gtest/gtest.h>

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case { std::string in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {":", "Og=="},
        {"kullanıcı:şifre", "a3VsbGFuxLFjxLE6xZ9pZnJl"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::text::base64_encode(c.in), c.out) << c.in;
    // No line breaks, whatever the length.
    EXPECT_EQ(common::text::base64_encode(std::string(300, 'a')).find('\n'), std::string::npos);
}
