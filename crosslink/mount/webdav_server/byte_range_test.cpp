#include "crosslink/mount/webdav_server/byte_range.h"

#include <gtest/gtest.h>

namespace crosslink::mount {
namespace {

TEST(ByteRange, OneRangeIsAnsweredAndAnythingElseGetsTheWholeBody) {
    using K = ByteRange::Kind;
    struct Case {
        const char* header;
        K kind;
        std::int64_t first, count;
    };
    const Case cases[] = {
        {"bytes=0-9", K::kPart, 0, 10},      {"bytes=10-", K::kPart, 10, 90},
        {"bytes=-5", K::kPart, 95, 5},       {"bytes=90-200", K::kPart, 90, 10},
        {"bytes=-500", K::kPart, 0, 100},    {" bytes=5-5 ", K::kPart, 5, 1},
        {"bytes=100-", K::kUnsatisfiable, 0, 0}, {"bytes=-0", K::kUnsatisfiable, 0, 0},
        {"bytes=0-1,5-6", K::kWhole, 0, 0},  {"bytes=9-3", K::kWhole, 0, 0},
        {"items=0-9", K::kWhole, 0, 0},      {"bytes=x-9", K::kWhole, 0, 0},
        {"bytes=-", K::kWhole, 0, 0},        {"bytes=-1-2", K::kWhole, 0, 0},
        {"bytes=99999999999999999999-", K::kWhole, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRange r = byte_range(c.header, 100);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        if (c.kind == K::kPart) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.count, c.count) << c.header;
        }
    }
    EXPECT_EQ(byte_range("bytes=0-", 0).kind, K::kUnsatisfiable);
}

}  // namespace
}  // namespace crosslink::mount
