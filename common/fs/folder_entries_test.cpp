#include "common/fs/folder_entries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs/os_error.h"
#include "common/testing/temp_dir.h"

namespace f = common::fs;
using common::testing::TempDir;
using common::testing::write_text;

TEST(SortedEntries, LowerCasedCodePointOrderAndErrors) {
    TempDir dir;
    for (const char* n : {"b", "A", "İ", "a.txt", ".hidden", "Ä"}) write_text(dir.file(n), "x");
    EXPECT_EQ(f::sorted_entries(dir.path.string()),
              (std::vector<std::string>{".hidden", "A", "a.txt", "b", "İ", "Ä"}));
    try {
        f::sorted_entries(dir.file("missing"));
        FAIL();
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.error_number(), ENOENT);
        EXPECT_EQ(e.filename(), dir.file("missing"));
    }
}

TEST(LinkLoopGuard, RefusesAFolderAlreadyOnTheWayDownUntilItsStepEnds) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory_symlink(dir.file("a"), dir.file("link"));
    struct stat a{}, link{};
    ASSERT_EQ(::stat(dir.file("a").c_str(), &a), 0);
    ASSERT_EQ(::stat(dir.file("link").c_str(), &link), 0);
    f::LinkLoopGuard guard;
    {
        auto step = guard.enter(a);
        ASSERT_TRUE(step);
        EXPECT_FALSE(guard.enter(link));
        auto moved = std::move(*step);  // the moved-from step no longer leaves the folder
    }
    EXPECT_TRUE(guard.enter(link));
}
