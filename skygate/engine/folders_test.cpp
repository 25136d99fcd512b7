#include "skygate/engine/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/os_error.h"
#include "common/testing/temp_dir.h"

namespace a = skygate::engine;
namespace sfs = std::filesystem;

using common::testing::TempDir;

namespace {

a::Environment linux_env(const std::string& home) { return {"linux", home, std::nullopt, std::nullopt, "/tmp"}; }

mode_t mode_of(const sfs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(PreferredFolders, PlatformTable) {
    struct Case {
        a::Environment env;
        const char* config;
        const char* cache;
    } cases[] = {
        {{"linux", "/home/u", std::nullopt, std::nullopt, "/tmp"}, "/home/u/.config/skorvin-cloud", "/home/u/.cache/skorvin-cloud"},
        {{"darwin", "/Users/u", std::nullopt, std::nullopt, "/tmp"}, "/Users/u/.config/skorvin-cloud", "/Users/u/.cache/skorvin-cloud"},
        {{"win32", "C:\\Users\\u", "C:\\R", "C:\\L", "C:\\T"}, "C:\\R\\SKORVIN_CLOUD", "C:\\L\\SKORVIN_CLOUD"},
        {{"win32", "C:\\Users\\u", "", std::nullopt, "C:\\T"}, "C:\\Users\\u\\AppData\\Roaming\\SKORVIN_CLOUD",
         "C:\\Users\\u\\AppData\\Local\\SKORVIN_CLOUD"},
    };
    for (const auto& c : cases) {
        auto f = a::preferred_folders(c.env);
        EXPECT_EQ(f.config_dir, c.config);
        EXPECT_EQ(f.cache_dir, c.cache);
        EXPECT_EQ(f.win_appdata.has_value(), a::is_windows(c.env.platform));
    }
    auto fb = a::fallback_folders({"win32", "C:\\U", std::nullopt, std::nullopt, "C:\\Temp"});
    EXPECT_EQ(fb.config_dir, "C:\\Temp\\SKORVIN_CLOUD\\config");
    EXPECT_EQ(fb.cache_dir, "C:\\Temp\\SKORVIN_CLOUD\\cache");
    auto fl = a::fallback_folders(linux_env("/h"));
    EXPECT_EQ(fl.config_dir, "/tmp/skorvin-cloud/config");
    EXPECT_EQ(fl.cache_dir, "/tmp/skorvin-cloud/cache");
}

TEST(PrepareFolders, CreatesBothAndTheCacheSubfolders) {
    TempDir t;
    auto f = a::prepare_folders(linux_env(t.path.string()), t.path.string());
    EXPECT_EQ(f.base.config_dir, (t.path / ".config/skorvin-cloud").string());
    EXPECT_TRUE(sfs::is_directory(f.thumb_cache_dir));
    EXPECT_TRUE(sfs::is_directory(f.preview_cache_dir));
    EXPECT_EQ(f.token_file, f.base.config_dir + "/onedrive_token.json");
    // A second run over existing folders changes nothing and succeeds.
    auto again = a::prepare_folders(linux_env(t.path.string()), t.path.string());
    EXPECT_EQ(again.base.cache_dir, f.base.cache_dir);
}

TEST(PrepareFolders, CacheFailureSwitchesBothToThePrivateFallback) {
    TempDir t;
    auto home = t.path / "home";
    sfs::create_directories(home);
    std::ofstream(home / ".cache") << "a file in the way";
    auto root = t.path / "shared";
    sfs::create_directories(root);
    auto f = a::prepare_folders(linux_env(home.string()), root.string());
    EXPECT_EQ(f.base.config_dir, (root / "skorvin-cloud/config").string());
    EXPECT_EQ(f.settings_file, (root / "skorvin-cloud/config/settings.json").string());
    EXPECT_EQ(mode_of(root / "skorvin-cloud"), 0700u);
    EXPECT_EQ(mode_of(root / "skorvin-cloud/cache"), 0700u);
}

TEST(PrepareFolders, ThumbnailsAsAFileIsIgnored) {
    TempDir t;
    sfs::create_directories(t.path / ".cache/skorvin-cloud");
    std::ofstream(t.path / ".cache/skorvin-cloud/thumbnails") << "x";
    auto f = a::prepare_folders(linux_env(t.path.string()), t.path.string());
    EXPECT_EQ(f.thumb_cache_dir, (t.path / ".cache/skorvin-cloud/thumbnails").string());
    EXPECT_TRUE(sfs::is_directory(f.preview_cache_dir));
}

TEST(PrepareFolders, RefusesAFallbackThatIsALinkOrForeign) {
    TempDir t;
    std::string home = (t.path / "file-home").string();
    std::ofstream(home) << "not a folder";
    auto root = t.path / "shared";
    sfs::create_directories(root / "elsewhere");
    sfs::create_directory_symlink(root / "elsewhere", root / "skorvin-cloud");
    EXPECT_THROW(a::prepare_folders(linux_env(home), root.string()), common::OsError);

    if (::geteuid() == 0) {
        sfs::remove(root / "skorvin-cloud");
        sfs::create_directories(root / "skorvin-cloud");
        ASSERT_EQ(::chown((root / "skorvin-cloud").c_str(), 12345, 12345), 0);
        try {
            a::prepare_folders(linux_env(home), root.string());
            FAIL() << "a folder of another user was used";
        } catch (const common::OsError& e) {
            EXPECT_EQ(e.error_number(), EPERM);
        }
    }
}
