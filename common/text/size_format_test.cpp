#include "common/text/size_format.h"

#include <gtest/gtest.h>

using common::text::format_size;

TEST(FormatSize, WholeNumbers) {
    const int64_t K = 1024;
    struct Case { int64_t v; const char* s; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {K * K - 1, "1024.0 KB"},
        {K * K, "1.0 MB"}, {K * K * K, "1.00 GB"}, {K * K * K * K, "1.00 TB"}, {K * K * K * K * K, "1024.00 TB"},
        {-1, "-1 B"}, {16000000000LL, "14.90 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.v), c.s) << c.v;
}

TEST(FormatSize, RealNumbers) {
    EXPECT_EQ(format_size(1023.9), "1023 B");
    EXPECT_EQ(format_size(-0.5), "0 B");
    EXPECT_EQ(format_size(1536.0), "1.5 KB");
    EXPECT_EQ(format_size(1e30), "909494701772928256.00 TB");
}
