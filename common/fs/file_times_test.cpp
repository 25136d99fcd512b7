#include "common/fs/file_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "common/fs/os_error.h"
#include "common/testing/temp_dir.h"

namespace f = common::fs;
using common::testing::TempDir;
using common::testing::write_text;

TEST(FileTimes, WhichCopyIsNewer) {
    using N = f::Newer;
    struct Case {
        f::FileVersion a, b;
        int64_t slack;
        N want;
    } cases[] = {
        {{5, 1000}, {5, 1000}, 0, N::neither},
        {{5, 1001}, {5, 1000}, 0, N::first},        // a same-size edit is seen
        {{5, 1000}, {5, 1001}, 0, N::second},
        {{5, 1000}, {5, 1002}, 2, N::neither},       // a coarse file system's rounding
        {{5, 1000}, {5, 1003}, 2, N::second},
        {{5, 1000}, {6, 1000}, 0, N::first},         // same time, other size: the first wins the tie
        {{5, 1000}, {6, 1001}, 2, N::first},
        {{5, std::nullopt}, {5, 1000}, 0, N::neither},  // no usable time: the size alone
        {{5, 1000}, {7, std::nullopt}, 0, N::first},
        {{5, std::numeric_limits<int64_t>::min()}, {5, std::numeric_limits<int64_t>::max()}, 2, N::second},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f::newer_copy(c.a, c.b, c.slack), c.want)
            << c.a.size << "@" << c.a.mtime.value_or(-1) << " vs " << c.b.size << "@" << c.b.mtime.value_or(-1);
    }
}

TEST(FileTimes, SetAndReadBackAndTimespecs) {
    TempDir dir;
    const std::string file = dir.file("a.txt");
    write_text(file, "x");
    f::set_modified(file, 1714566896);
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(f::mtime_seconds(st), 1714566896);
    EXPECT_THROW(f::set_modified(dir.file("missing"), 1), common::OsError);
    // The temporary folder of the tests is not a coarse one.
    EXPECT_EQ(f::time_slack(dir.path.string()), 0);
    EXPECT_EQ(f::time_slack(dir.file("missing")), 0);

    auto ts = f::to_timespec(1714566896.789);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->tv_sec, 1714566896);
    EXPECT_NEAR(static_cast<double>(ts->tv_nsec), 789000000.0, 1000.0);
    ts = f::to_timespec(-0.5);  // before the epoch: the second below, plus the fraction
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->tv_sec, -1);
    EXPECT_EQ(ts->tv_nsec, 500000000);
    EXPECT_FALSE(f::to_timespec(std::nan("")));
    EXPECT_EQ(f::whole_seconds(1714566896.789), 1714566896);
    EXPECT_EQ(f::whole_seconds(-0.5), -1);
    EXPECT_FALSE(f::whole_seconds(0.0));  // "unknown"
    EXPECT_FALSE(f::whole_seconds(std::nan("")));
    EXPECT_FALSE(f::to_timespec(1e300));
}
