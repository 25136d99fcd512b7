#include "crosslink/mount/folder/bookmark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "common/testing/temp_dir.h"
#include "crosslink/mount/folder/mount_folder.h"

namespace {

namespace m = crosslink::mount;
using common::testing::read_text;
using common::testing::write_text;

TEST(FileUri, EncodesEachByteOfTheShownPath) {
    EXPECT_EQ(m::file_uri("/home/user/OneDrive_Skorvin"), "file:///home/user/OneDrive_Skorvin");
    EXPECT_EQ(m::file_uri("/home/u/Bulut Klasörü/ş"), "file:///home/u/Bulut%20Klas%C3%B6r%C3%BC/%C5%9F");
    EXPECT_EQ(m::file_uri("/a~b-c.d_e/%#?"), "file:///a~b-c.d_e/%25%23%3F");
    EXPECT_EQ(m::file_uri("///home//u/./x/"), "file:///home/u/x");
    EXPECT_EQ(m::file_uri("//home/u"), "file:////home/u");  // pathlib keeps two leading slashes
    EXPECT_EQ(m::file_uri("/"), "file:///");
    for (const char* relative : {"", ".", "OneDrive", "~/OneDrive"})
        EXPECT_THROW(m::file_uri(relative), std::invalid_argument) << relative;
}

TEST(HasBookmark, OnlyALineWhoseAddressIsTheFolder) {
    const std::string uri = "file:///home/u/OneDrive_Skorvin";
    EXPECT_TRUE(m::has_bookmark(uri + " Skorvin_OneDrive_Duzar\n", uri));
    EXPECT_TRUE(m::has_bookmark("file:///tmp\n" + uri + "\n", uri));         // without a label
    EXPECT_TRUE(m::has_bookmark("file:///tmp\r\n" + uri + " Başka\r\n", uri));  // another label, CRLF
    EXPECT_TRUE(m::has_bookmark("file:///tmp\r" + uri, uri));
    EXPECT_FALSE(m::has_bookmark("", uri));
    EXPECT_FALSE(m::has_bookmark(uri + "_Yedek Yedek\n", uri));             // a sibling folder
    EXPECT_FALSE(m::has_bookmark(uri + "/alt\n", uri));                     // a folder inside it
    EXPECT_FALSE(m::has_bookmark("sftp://x " + uri + "\n", uri));           // only as a label
    EXPECT_FALSE(m::has_bookmark(" " + uri + "\n", uri));
}

class Bookmarks : public ::testing::Test {
protected:
    common::testing::TempDir tmp_{"bookmarks"};
    std::string home_ = tmp_.file("home");
    std::string mount_ = tmp_.file("home/OneDrive_Skorvin");
    std::string file_ = home_ + "/.config/gtk-3.0/bookmarks";
    std::string line_ = "file://" + mount_ + " Skorvin_OneDrive_Duzar\n";
    std::string ok_message_ = "'" + mount_ + "' klasörü hazırlandı ve Linux Dosya Yöneticisi sol paneline eklendi.";

    common::Result<common::Done> prepare() { return m::prepare_mount_folder(mount_, home_); }
    void put_bookmarks(const std::string& content) {
        std::filesystem::create_directories(home_ + "/.config/gtk-3.0");
        write_text(file_, content);
    }
};

TEST_F(Bookmarks, FirstCallMakesFolderAndFileThenNothingChanges) {
    auto r = prepare();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r->message, ok_message_);
    EXPECT_TRUE(std::filesystem::is_directory(mount_));
    EXPECT_EQ(read_text(file_), line_);
    r = prepare();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r->message, ok_message_);
    EXPECT_EQ(read_text(file_), line_);
}

TEST_F(Bookmarks, OtherLinesAreKeptAndTheLineAddedOnce) {
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", line_},
        {"file:///tmp Geçici\n", "file:///tmp Geçici\n" + line_},
        {"file:///tmp Geçici", "file:///tmp Geçici\n" + line_},  // an unended last line is ended first
        {"file:///tmp\r\n", "file:///tmp\r\n" + line_},
        // A bookmark of a sibling folder whose name begins with the mount folder's name.
        {"file://" + mount_ + "_Yedek Yedek\n", "file://" + mount_ + "_Yedek Yedek\n" + line_},
        // The folder under another label is already there.
        {"file:///a\nfile://" + mount_ + " Eski\nfile:///b", "file:///a\nfile://" + mount_ + " Eski\nfile:///b"},
    };
    for (const auto& c : cases) {
        put_bookmarks(c.before);
        auto r = prepare();
        EXPECT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(read_text(file_), c.after) << c.before;
        EXPECT_TRUE(prepare().ok());
        EXPECT_EQ(read_text(file_), c.after) << "second call: " << c.before;
    }
}

TEST_F(Bookmarks, BlanksAndLettersOutsideAsciiAreEncoded) {
    mount_ = tmp_.file("home/Bulut Yedeği");
    auto r = prepare();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(read_text(file_), "file://" + tmp_.file("home/Bulut%20Yede%C4%9Fi") + " Skorvin_OneDrive_Duzar\n");
}

TEST_F(Bookmarks, FailuresGiveTheErrorTextAndAppendNothing) {
    put_bookmarks("file:///a \xff\n");
    auto r = prepare();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Klasör hazırlanamadı: 'utf-8' codec can't decode byte 0xff in position 10: invalid start byte");
    EXPECT_TRUE(std::filesystem::is_directory(mount_));  // made before the failing step
    EXPECT_EQ(read_text(file_), "file:///a \xff\n");

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(tmp_.path.c_str()), 0);
    for (const char* relative : {"", "~/OneDrive"}) {
        r = m::prepare_mount_folder(relative, home_);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Klasör hazırlanamadı: relative path can't be expressed as a file URI");
    }
    EXPECT_TRUE(std::filesystem::is_directory(tmp_.file("~/OneDrive")));
    ASSERT_EQ(::chdir(cwd), 0);

    write_text(tmp_.file("file"), "x");
    r = m::prepare_mount_folder(tmp_.file("file/sub"), home_);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Klasör hazırlanamadı: yolun bir parçası klasör değil: '" + tmp_.file("file/sub") + "'");
}

}  // namespace
