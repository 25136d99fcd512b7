#include "crosslink/bridge/disks/disk_usage.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

namespace crosslink {
namespace {

TEST(DiskUsage, FiguresAddUpAndTheShareIsDfs) {
    struct Case {
        std::uint64_t blocks, free, available;
        int percent;
    };
    // 4 KiB blocks. With a reserve the share is of used + available, rounded up, as df gives it.
    const Case cases[] = {
        {1000, 1000, 1000, 0},   // empty
        {1000, 0, 0, 100},       // full
        {1000, 780, 730, 24},    // 220 / 950 = 23.2 -> 24
        {1000, 500, 500, 50},    // exact
        {0, 0, 0, 0},            // no blocks at all (a pseudo file system)
        {1000, 1200, 1300, 0},   // counts beyond the size are clamped
    };
    for (const Case& c : cases) {
        const DiskUsage u = usage_of(c.blocks, c.free, c.available, 4096);
        EXPECT_EQ(u.use_percent, c.percent) << c.blocks << " " << c.free << " " << c.available;
        EXPECT_EQ(u.total, u.used + u.available + u.reserved);
        EXPECT_EQ(u.total, c.blocks * 4096);
    }
}

TEST(DiskUsage, MatchesStatvfsOfARealFolder) {
    auto u = disk_usage("/");
    ASSERT_TRUE(u) << u.error().message;
    struct statvfs fs{};
    ASSERT_EQ(::statvfs("/", &fs), 0);
    EXPECT_EQ(u->total, static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize);
    EXPECT_EQ(u->total, u->used + u->available + u->reserved);

    auto missing = disk_usage("/no/such/folder/here");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, common::Error::Kind::Os);
    EXPECT_EQ(missing.error().message, "böyle bir dosya veya klasör yok: '/no/such/folder/here'");
}

}  // namespace
}  // namespace crosslink
