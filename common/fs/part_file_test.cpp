#include "common/fs/part_file.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/fs/os_error.h"
#include "common/testing/temp_dir.h"

using namespace common::fs;
using common::testing::folder_names;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

TEST(PartFile, HiddenNameBesideTargetAndCommitOverDirectoryFails) {
    TempDir dir;
    const std::string target = dir.file(std::string(250, 'n'));  // the hidden name is cut to fit
    PartFile part(target);
    EXPECT_EQ(std::filesystem::path(part.path()).parent_path(), dir.path);
    const std::string name = std::filesystem::path(part.path()).filename().string();
    EXPECT_EQ(name.front(), '.');
    EXPECT_TRUE(name.ends_with(".part"));
    part.write("data");
    part.commit();
    EXPECT_EQ(read_text(target), "data");

    std::filesystem::create_directory(dir.file("sub"));
    write_text(dir.file("sub/inside"), "x");
    PartFile blocked(dir.file("sub"));
    try {
        blocked.commit();
        FAIL();
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.filename(), dir.file("sub"));
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{std::string(250, 'n'), "sub"}));
    EXPECT_THROW(PartFile(dir.file("missing/f")), common::OsError);
}

TEST(PartFile, StoresReplaceALinkDownloadsWriteThroughItKeepingTheMode) {
    TempDir dir;
    const std::string real = dir.file("real");
    const std::string link = dir.file("link");
    struct Case {
        PartFileOptions options;
        bool link_kept;
    } cases[] = {{PartFileOptions::store(false), false}, {PartFileOptions::download(), true}};
    for (const auto& c : cases) {
        std::filesystem::remove(link);
        write_text(real, "old");
        ::chmod(real.c_str(), 0640);
        std::filesystem::create_symlink(real, link);
        PartFile part(link, c.options);
        part.write("new");
        part.commit();
        EXPECT_EQ(std::filesystem::is_symlink(link), c.link_kept);
        EXPECT_EQ(read_text(link), "new");
        EXPECT_EQ(read_text(real), c.link_kept ? "new" : "old");
        if (c.link_kept) {
            struct stat st{};
            ASSERT_EQ(::stat(real.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"link", "real"}));
}

TEST(PartFile, ConsistentCommitReplacesAFileWholeAndLeavesNothingBehind) {
    TempDir dir;
    const std::string target = dir.file("file");
    write_text(target, "old");
    std::filesystem::create_hard_link(target, dir.file("other-name"));  // the old file itself
    PartFile part(target, {.durability = Durability::Consistent});
    part.write("new");
    EXPECT_EQ(read_text(target), "old");  // whole until the commit
    part.commit();
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(dir.file("other-name")), "old");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"file", "other-name"}));
}
