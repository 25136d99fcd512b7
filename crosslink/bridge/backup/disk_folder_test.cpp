/*
 * Tests the disk folder helpers against real temporary folders: how target paths map below the
 * mount folder and which ones climb out, that opening makes missing levels but refuses linked
 * ones, and what take does to a link, a file and a folder standing under the name.
 */
#include "crosslink/bridge/backup/disk_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using crosslink::disk_relative_folder;
using crosslink::DiskFolder;

TEST(DiskFolder, TargetPathsBelowTheMountFolder) {
    const struct {
        const char* given;
        const char* relative;
    } cases[] = {{"", ""}, {"/", ""}, {"//./", ""}, {"Yedek", "Yedek"}, {"/Yedek//2024/", "Yedek/2024"},
                 {"./a/./b", "a/b"}, {"...", "..."}, {"a..b/..c", "a..b/..c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto r = disk_relative_folder(c.given);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.relative);
    }
    // "a/../b" stays inside the mount folder but is refused all the same, with the path quoted
    // unchanged in the message.
    for (const char* climbing : {"..", "/Yedek/../..", "a/../b"}) {
        auto r = disk_relative_folder(climbing);
        ASSERT_FALSE(r) << climbing;
        EXPECT_EQ(r.error().kind, common::Error::Kind::Refused);
        EXPECT_EQ(r.error().message, std::string("'..' içeren yol disk klasörünün dışını gösteriyor: ") + climbing);
    }
}

TEST(DiskFolder, LevelsAreMadeButNeverFollowedThroughALink) {
    common::testing::TempDir mount;
    common::testing::TempDir elsewhere;
    auto made = DiskFolder::open(mount.path.string(), "Yedek/2024");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->path(), (mount.path / "Yedek" / "2024").string());
    EXPECT_TRUE(fs::is_directory(mount.path / "Yedek" / "2024"));

    // A link to a real folder and a dangling link are both refused, whether they are the last
    // level or a level below which more would be made.
    fs::create_directory_symlink(elsewhere.path, mount.path / "Yedek" / "bağ");
    fs::create_symlink(mount.path / "yok", mount.path / "kırık");  // a dangling link
    for (const char* relative : {"Yedek/bağ", "Yedek/bağ/alt", "kırık", "kırık/alt"}) {
        SCOPED_TRACE(relative);
        auto r = DiskFolder::open(mount.path.string(), relative);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, common::Error::Kind::Refused);
        EXPECT_NE(r.error().message.find("bir sembolik bağlantı"), std::string::npos) << r.error().message;
    }
    // Nothing was made through either link: the linked folder stays empty and the dangling link's
    // target is never created.
    EXPECT_TRUE(fs::is_empty(elsewhere.path));
    EXPECT_FALSE(fs::exists(mount.path / "yok"));
}

TEST(DiskFolder, TakeReplacesALinkItselfAndKeepsAFilesPermissions) {
    common::testing::TempDir mount;
    common::testing::TempDir from;
    common::testing::TempDir elsewhere;
    auto folder = DiskFolder::open(mount.path.string(), "");
    ASSERT_TRUE(folder);
    common::testing::write_text(elsewhere.file("kişisel"), "dokunulmaz");
    // a.txt is a link to a file outside the mount folder; after take the name holds a plain file
    // and the outside file keeps its text.
    fs::create_symlink(elsewhere.path / "kişisel", mount.path / "a.txt");
    common::testing::write_text(mount.file("b.txt"), "eski");
    // Owner read and write only, so the check below shows the new b.txt took these bits rather
    // than its own.
    fs::permissions(mount.path / "b.txt", fs::perms::owner_read | fs::perms::owner_write);
    common::testing::write_text(from.file("a.txt"), "yeni a");
    common::testing::write_text(from.file("b.txt"), "yeni b");

    ASSERT_TRUE(folder->take(from.path.string(), "a.txt"));
    ASSERT_TRUE(folder->take(from.path.string(), "b.txt"));
    EXPECT_FALSE(fs::is_symlink(mount.path / "a.txt"));
    EXPECT_EQ(common::testing::read_text(mount.file("a.txt")), "yeni a");
    EXPECT_EQ(common::testing::read_text(elsewhere.file("kişisel")), "dokunulmaz");
    EXPECT_EQ(common::testing::read_text(mount.file("b.txt")), "yeni b");
    EXPECT_EQ(fs::status(mount.path / "b.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A folder standing under the name cannot be replaced by a file: take fails with Kind::Os.
    fs::create_directory(mount.path / "klasör");
    common::testing::write_text(from.file("klasör"), "x");
    auto blocked = folder->take(from.path.string(), "klasör");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, common::Error::Kind::Os);
}

}  // namespace
