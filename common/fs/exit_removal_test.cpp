#include "common/fs/exit_removal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/fs/part_file.h"
#include "common/fs/temp_folder.h"
#include "common/testing/temp_dir.h"

namespace f = common::fs;
namespace sfs = std::filesystem;
using common::testing::TempDir;
using common::testing::write_text;

// What a thread that never came back leaves: a part file and a temporary folder with a file in
// it. The exit's removal takes both, and nothing the operations finished or gave back.
TEST(ExitRemoval, TakesWhatIsStillRegisteredOnly) {
    TempDir dir;
    std::optional<f::PartFile> abandoned(std::in_place, dir.file("a.bin"));
    abandoned->write("half");
    auto folder = f::TempFolder::make("work-", dir.path.string());
    ASSERT_TRUE(folder);
    write_text(folder->file("partial"), "x");

    f::PartFile committed(dir.file("b.bin"));
    committed.write("whole");
    committed.commit();
    write_text(dir.file("kept"), "mine");
    f::ExitRemoval released(dir.file("kept"), f::ExitRemoval::Kind::File);
    released.release();

    const std::string part = abandoned->path(), temp = folder->path();
    // A forked child's exit leaves its parent's files alone.
    const pid_t child = ::fork();
    if (child == 0) {
        f::remove_registered_now();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(sfs::exists(part));
    EXPECT_TRUE(sfs::exists(temp));

    f::remove_registered_now();
    EXPECT_FALSE(sfs::exists(part));
    EXPECT_FALSE(sfs::exists(temp));
    EXPECT_TRUE(sfs::exists(dir.file("b.bin")));
    EXPECT_TRUE(sfs::exists(dir.file("kept")));
    // The owners find their paths gone and end quietly.
    abandoned.reset();
}
