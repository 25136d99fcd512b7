/*
 * Tests the name filters and the tree walk used to scan the mount folder: which names the baseline
 * and the watcher take, the order and reach of the walk, and how modification times are read. The
 * fixture builds one-byte files under a temporary root. walked() collects each file met as its
 * parent folder relative to the root and its name.
 */
#include "crosslink/mount/folder/local_scan.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/testing/temp_dir.h"

namespace {

namespace m = crosslink::mount;
namespace stdfs = std::filesystem;
using common::testing::write_text;

TEST(NameFilters, HiddenAndUnfinishedFilesStayOut) {
    const struct {
        const char* name;
        bool baseline;
        bool watcher;
    } cases[] = {
        {"a.txt", true, true},          {".hidden", false, false},    {".", false, false},
        {"indir.part", true, false},    {"x.tmp", true, false},       {"y.crdownload", true, false},
        {"BÜYÜK.PART", true, true},     {"x.TMP", true, true},        {"y.CrDownload", true, true},
        {"part", true, true},           {"a.part.txt", true, true},   {".a.part", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m::baseline_takes(c.name), c.baseline) << c.name;
        EXPECT_EQ(m::watcher_takes(c.name), c.watcher) << c.name;
    }
}

class LocalScan : public ::testing::Test {
protected:
    common::testing::TempDir tmp_{"local_scan"};
    std::string root_ = tmp_.file("mount");

    void make(const std::string& rel) {
        stdfs::create_directories(stdfs::path(root_ + "/" + rel).parent_path());
        write_text(root_ + "/" + rel, "x");
    }
    std::vector<std::pair<std::string, std::string>> walked() {
        std::vector<std::pair<std::string, std::string>> out;
        m::walk_files(root_, [&](const m::WalkedFile& f) {
            // Rebuilds the path from rel_parent and name, so every file's path is checked against
            // its place in the tree.
            EXPECT_EQ(f.path, (f.rel_parent == "." ? root_ : root_ + "/" + f.rel_parent) + "/" + f.name);
            out.emplace_back(f.rel_parent, f.name);
        });
        return out;
    }
};

TEST_F(LocalScan, WalksEveryFolderTopDownButNoLinkedFolder) {
    make("b.txt");
    make("a.txt");
    make(".cache/c.txt");
    make("x/y/d.txt");
    make("x/e.tmp");
    stdfs::create_directories(tmp_.file("outside"));
    write_text(tmp_.file("outside/f.txt"), "x");
    stdfs::create_directory_symlink(tmp_.file("outside"), root_ + "/linked");
    stdfs::create_symlink(tmp_.file("outside/f.txt"), root_ + "/link.txt");
    stdfs::create_symlink(tmp_.file("gone"), root_ + "/broken");
    using P = std::pair<std::string, std::string>;
    // Root files come first in lower-case order, then the folders; ".cache" sorts before "x", and
    // x's own file comes before x/y's. The linked folder is neither entered nor listed, and the
    // broken link is still handed on.
    EXPECT_EQ(walked(), (std::vector<P>{{".", "a.txt"}, {".", "b.txt"}, {".", "broken"}, {".", "link.txt"},
                                        {".cache", "c.txt"}, {"x", "e.tmp"}, {"x/y", "d.txt"}}));

    auto times = m::scan_times(root_);
    std::vector<std::string> keys;
    for (const auto& [path, t] : times) keys.push_back(path);
    std::sort(keys.begin(), keys.end());
    // Hidden names stay out of the baseline, a file whose time cannot be read too.
    EXPECT_EQ(keys, (std::vector<std::string>{root_ + "/.cache/c.txt", root_ + "/a.txt", root_ + "/b.txt",
                                              root_ + "/link.txt", root_ + "/x/e.tmp", root_ + "/x/y/d.txt"}));
}

TEST_F(LocalScan, AFolderThatCannotBeListedIsPassedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
    make("a.txt");
    make("locked/b.txt");
    make("z/c.txt");
    ::chmod((root_ + "/locked").c_str(), 0);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(walked(), (std::vector<P>{{".", "a.txt"}, {"z", "c.txt"}}));
}

TEST_F(LocalScan, ALargeFolderIsReadWholeInTheOrderOfItsLowerCaseNames) {
    // More entries than one read of the folder's listing returns.
    std::vector<std::string> names = {"B.txt", "a.txt", "Ça.txt", "cb.txt", "İz.txt"};
    // Every number has five digits, so the order of the names matches the order of the numbers.
    for (int i = 0; i < 3000; ++i) names.push_back("file number " + std::to_string(10000 + i) + ".txt");
    for (const auto& n : names) make("big/" + n);
    std::vector<std::string> got;
    for (const auto& [folder, name] : walked()) got.push_back(name);
    ASSERT_EQ(got.size(), names.size());
    // "B" as "b", "Ç" as "ç" (after every ASCII letter), "İ" as "i" and a combining dot.
    EXPECT_EQ((std::vector<std::string>(got.begin(), got.begin() + 4)),
              (std::vector<std::string>{"a.txt", "B.txt", "cb.txt", "file number 10000.txt"}));
    // Both names sort after every "file number" name: "i" is later than "f", and the lower-case
    // "ç" begins with a byte above ASCII.
    EXPECT_EQ(got[3003], "İz.txt");
    EXPECT_EQ(got[3004], "Ça.txt");
    EXPECT_TRUE(std::is_sorted(got.begin() + 3, got.begin() + 3003));
}

TEST_F(LocalScan, TimesAreTheInterpretersFloatSeconds) {
    make("a.txt");
    struct timespec ts[2] = {{1700000000, 0}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/a.txt").c_str(), ts, 0), 0);
    // The expected value is the same double sum of seconds and nanoseconds times 1e-9, so an exact
    // comparison holds.
    EXPECT_EQ(*m::modification_time(root_ + "/a.txt"), 1700000000.0 + 123456789 * 1e-9);
    EXPECT_FALSE(m::modification_time(root_ + "/missing"));
    EXPECT_TRUE(m::scan_times(tmp_.file("missing")).empty());
}

}  // namespace
