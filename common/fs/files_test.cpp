#include "common/fs/files.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/os_error.h"

namespace {

namespace f = common::fs;
namespace stdfs = std::filesystem;
using namespace std::string_literals;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static void put(const std::string& p, const std::string& content) { common::testing::write_text(p, content); }
    static mode_t mode_of(const std::string& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    // Everything in the folder: a temporary file left behind shows up here.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    template <class F>
    static int os_errno_of(F&& f, std::string* filename = nullptr) {
        try {
            f();
        } catch (const common::OsError& e) {
            if (filename) *filename = e.filename();
            return e.error_number();
        }
        return 0;
    }

    common::testing::TempDir tmp_{"files_test"};
    std::string dir_ = tmp_.path.string();
    mode_t old_umask_ = 022;
};

TEST_F(FilesTest, ExistsIgnoresOnlyAbsence) {
    put(path("file"), "x");
    stdfs::create_symlink(path("loop"), path("loop"));
    EXPECT_TRUE(f::exists(path("file")));
    EXPECT_TRUE(f::exists(dir_));
    EXPECT_FALSE(f::exists(path("missing")));
    EXPECT_FALSE(f::exists(path("missing/inner")));
    EXPECT_FALSE(f::exists(path("file/inner")));  // ENOTDIR
    EXPECT_FALSE(f::exists(path("loop")));        // ELOOP
    EXPECT_FALSE(f::exists(path("fi\0le"s)));
}

TEST_F(FilesTest, ExistsThrowsWhenAFolderCannotBeSearched) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    ::mkdir(path("locked").c_str(), 0700);
    put(path("locked/inner"), "x");
    ::chmod(path("locked").c_str(), 0);
    std::string name;
    EXPECT_EQ(os_errno_of([&] { f::exists(path("locked/inner")); }, &name), EACCES);
    EXPECT_EQ(name, path("locked/inner"));
}

TEST_F(FilesTest, ReadFileReturnsEveryByte) {
    std::string big(200000, 'a');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = '\0';
    put(path("big"), big);
    put(path("empty"), "");
    EXPECT_EQ(f::read_file(path("big")), big);
    EXPECT_EQ(f::read_file(path("empty")), "");
}

TEST_F(FilesTest, ReadFileErrorsCarryErrnoAndPath) {
    std::string name;
    EXPECT_EQ(os_errno_of([&] { f::read_file(path("missing")); }, &name), ENOENT);
    EXPECT_EQ(name, path("missing"));
    EXPECT_EQ(os_errno_of([&] { f::read_file(dir_); }), EISDIR);
    EXPECT_THROW(f::read_file(path("a\0b"s)), std::invalid_argument);
}

TEST_F(FilesTest, WriteCreatesAndReplacesLeavingNoTemporaryFile) {
    const std::string target = path("store.json");
    f::write_file_atomic(target, "first");
    EXPECT_EQ(f::read_file(target), "first");
    EXPECT_EQ(mode_of(target), 0644u);

    f::write_file_atomic(target, "second, longer than the first");
    EXPECT_EQ(f::read_file(target), "second, longer than the first");
    f::write_file_atomic(target, "");
    EXPECT_EQ(f::read_file(target), "");
    EXPECT_EQ(listing(), std::vector<std::string>{"store.json"});
}

TEST_F(FilesTest, WriteModeFollowsOwnerOnlyNotTheOldFile) {
    const std::string target = path("tokens.json");
    put(target, "old");
    ::chmod(target.c_str(), 0644);
    f::write_file_atomic(target, "secret", true);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(f::read_file(target), "secret");

    f::write_file_atomic(target, "plain");  // an ordinary file again, as a fresh open() makes
    EXPECT_EQ(mode_of(target), 0644u);

    ::umask(0);
    f::write_file_atomic(target, "secret", true);
    EXPECT_EQ(mode_of(target), 0600u);
    f::write_file_atomic(target, "plain");
    EXPECT_EQ(mode_of(target), 0666u);
}

TEST_F(FilesTest, WriteWorksWithARelativePath) {
    const auto cwd = stdfs::current_path();
    stdfs::current_path(dir_);
    f::write_file_atomic("here.json", "x");
    stdfs::current_path(cwd);
    EXPECT_EQ(f::read_file(path("here.json")), "x");
    EXPECT_EQ(listing(), std::vector<std::string>{"here.json"});
}

TEST_F(FilesTest, FailedWriteKeepsTheOldStateAndCleansUp) {
    std::string name;
    // No folder to write in.
    EXPECT_EQ(os_errno_of([&] { f::write_file_atomic(path("none/store.json"), "x"); }, &name),
              ENOENT);
    EXPECT_EQ(name, path("none/store.json"));

    // The target is a folder: the rename fails after the data is written.
    stdfs::create_directory(path("store.json"));
    put(path("store.json/keep"), "kept");
    EXPECT_EQ(os_errno_of([&] { f::write_file_atomic(path("store.json"), "x"); }, &name), EISDIR);
    EXPECT_EQ(name, path("store.json"));
    EXPECT_EQ(f::read_file(path("store.json/keep")), "kept");
    EXPECT_EQ(listing(), std::vector<std::string>{"store.json"});

    EXPECT_THROW(f::write_file_atomic(path("a\0b"s), "x"), std::invalid_argument);
}

TEST_F(FilesTest, FailedWriteInAReadOnlyFolderKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    put(path("store.json"), "old");
    ::chmod(dir_.c_str(), 0500);
    EXPECT_EQ(os_errno_of([&] { f::write_file_atomic(path("store.json"), "new"); }), EACCES);
    ::chmod(dir_.c_str(), 0700);
    EXPECT_EQ(f::read_file(path("store.json")), "old");
    EXPECT_EQ(listing(), std::vector<std::string>{"store.json"});
}

TEST_F(FilesTest, RemoveFileIgnoresOnlyAbsence) {
    put(path("file"), "x");
    f::remove_file(path("file"));
    EXPECT_FALSE(f::exists(path("file")));
    EXPECT_NO_THROW(f::remove_file(path("file")));
    put(path("file"), "x");
    EXPECT_EQ(os_errno_of([&] { f::remove_file(path("file/inner")); }), ENOTDIR);
    stdfs::create_directory(path("sub"));
    EXPECT_EQ(os_errno_of([&] { f::remove_file(path("sub")); }), EISDIR);
}

TEST_F(FilesTest, AppendCreatesThenAddsAtTheEnd) {
    f::append_file(path("log"), "one\n");
    EXPECT_EQ(mode_of(path("log")), 0644u);
    f::append_file(path("log"), "two\n");
    EXPECT_EQ(f::read_file(path("log")), "one\ntwo\n");
    std::string name;
    EXPECT_EQ(os_errno_of([&] { f::append_file(path("missing/log"), "x"); }, &name), ENOENT);
    EXPECT_EQ(name, path("missing/log"));
}

}  // namespace
