#include "common/fs/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "common/testing/temp_dir.h"

namespace f = common::fs;
namespace sfs = std::filesystem;
using common::testing::TempDir;
using common::testing::write_text;

TEST(TempFolder, PrivateAndRemovedWithEverythingOnEveryWayOut) {
    TempDir parent;
    std::string made;
    try {
        auto folder = f::TempFolder::make("work-", parent.path.string());
        ASSERT_TRUE(folder) << folder.error().message;
        made = folder->path();
        EXPECT_EQ(sfs::path(made).parent_path(), parent.path);
        EXPECT_TRUE(sfs::path(made).filename().string().starts_with("work-"));
        EXPECT_EQ(sfs::status(made).permissions() & sfs::perms::all, sfs::perms::owner_all);
        // Content, a locked sub-folder and a link out of it: the link goes, its target stays.
        sfs::create_directories(folder->file("sub/deeper"));
        write_text(folder->file("sub/deeper/f"), "x");
        ::chmod(folder->file("sub").c_str(), 0);
        write_text(parent.file("outside"), "keep");
        sfs::create_symlink(parent.file("outside"), folder->file("link"));
        throw std::runtime_error("leaving early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(sfs::exists(made));
    EXPECT_TRUE(sfs::exists(parent.file("outside")));

    auto moved = f::TempFolder::make("m-", parent.path.string());
    ASSERT_TRUE(moved);
    f::TempFolder kept = std::move(*moved);
    EXPECT_TRUE(sfs::is_directory(kept.path()));
}

TEST(TempFolder, MissingParentIsAnOsError) {
    TempDir parent;
    auto r = f::TempFolder::make("x-", parent.file("missing"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, common::Error::Kind::Os);
    EXPECT_EQ(r.error().err_no, ENOENT);
}
