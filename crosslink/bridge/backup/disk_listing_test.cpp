/*
 * Tests the disk listing on temporary folders: its order, hidden names, sizes and time text, paths
 * relative to the mount folder, folders made on demand, and the failures for a missing mount
 * folder, a climbing path, a broken link and a file listed as a folder.
 */
#include "crosslink/bridge/backup/disk_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using crosslink::list_disk_folder;

void touch(const fs::path& p, std::size_t size = 0) { std::ofstream(p) << std::string(size, 'x'); }

std::vector<std::string> paths_of(const common::Result<std::vector<crosslink::TargetEntry>>& l) {
    std::vector<std::string> out;
    for (const auto& e : *l) out.push_back(e.path);
    return out;
}

TEST(DiskListing, FoldersFirstThenNamesWithoutCaseHiddenLeftOut) {
    common::testing::TempDir mount;
    touch(mount.path / "b.txt", 3);
    touch(mount.path / "a.txt");
    touch(mount.path / ".gizli");
    fs::create_directory(mount.path / "A");
    // The doubled slash after the mount folder and "/" as the remote path both lead to the mount
    // folder itself.
    auto l = list_disk_folder(mount.path.string() + "//", "/");
    ASSERT_TRUE(l.ok()) << l.error().message;
    EXPECT_EQ(paths_of(l), (std::vector<std::string>{"/A", "/a.txt", "/b.txt"}));
    EXPECT_TRUE((*l)[0].is_folder);
    EXPECT_EQ((*l)[0].size, 0);
    EXPECT_EQ((*l)[2].size, 3);
    // Sixteen characters is the length of "YYYY-MM-DD HH:MM".
    EXPECT_EQ((*l)[2].modified_str.size(), 16u);  // YYYY-MM-DD HH:MM
}

TEST(DiskListing, RelativePathsAndMissingFoldersMade) {
    common::testing::TempDir mount;
    // Three spellings of one folder: the first run makes it, and all three list it empty.
    for (const char* remote : {"/Yedek/2024", "Yedek/./2024/", "//Yedek//2024"}) {
        auto l = list_disk_folder(mount.path.string(), remote);
        ASSERT_TRUE(l.ok()) << remote << ": " << l.error().message;
        EXPECT_TRUE(l->empty());
    }
    EXPECT_TRUE(fs::is_directory(mount.path / "Yedek" / "2024"));
    touch(mount.path / "Yedek" / "2024" / "a.jpg");
    EXPECT_EQ(paths_of(list_disk_folder(mount.path.string(), "Yedek/2024")),
              (std::vector<std::string>{"/Yedek/2024/a.jpg"}));
}

TEST(DiskListing, Failures) {
    common::testing::TempDir mount;
    const std::string gone = (mount.path / "unplugged").string();
    auto missing = list_disk_folder(gone + "/", "/x");
    EXPECT_FALSE(missing.ok());
    // The trailing "/" given with the missing mount folder does not appear in the message.
    EXPECT_EQ(missing.error().message, "Disk bağlama noktası bulunamadı: " + gone);
    EXPECT_FALSE(fs::exists(gone));

    auto climbing = list_disk_folder(mount.path.string(), "/a/../../etc");
    EXPECT_FALSE(climbing.ok());
    EXPECT_EQ(climbing.error().message.rfind("Hedef listeleme hatası: ", 0), 0u) << climbing.error().message;
    // The climbing path is refused before "a" could be made.
    EXPECT_FALSE(fs::exists(mount.path / "a"));

    // One broken link fails the whole listing, even next to readable entries.
    fs::create_symlink(mount.path / "nowhere", mount.path / "broken");
    auto broken = list_disk_folder(mount.path.string(), "/");
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message,
              "Hedef listeleme hatası: böyle bir dosya veya klasör yok: '" + (mount.path / "broken").string() + "'");

    touch(mount.path / "file");
    auto file = list_disk_folder(mount.path.string(), "/file");
    EXPECT_FALSE(file.ok());
    EXPECT_NE(file.error().message.find("yolun bir parçası klasör değil"), std::string::npos) << file.error().message;
}

}  // namespace
