#include "common/proc/spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace p = common::proc;
namespace sfs = std::filesystem;

namespace {

// Children of this process that are zombies (state Z in /proc/<pid>/stat).
int zombie_children() {
    int count = 0;
    for (const auto& e : sfs::directory_iterator("/proc")) {
        std::ifstream f(e.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(f >> pid >> comm >> state >> ppid)) continue;
        if (state == "Z" && std::stoi(ppid) == getpid()) ++count;
    }
    return count;
}

}  // namespace

TEST(SpawnDetached, StartsWithoutShellAndReapsChild) {
    auto dir = sfs::temp_directory_path() / ("spawn-" + std::to_string(getpid()));
    sfs::create_directories(dir);
    auto out = dir / "args";
    // The argument holds shell syntax; with no shell it arrives verbatim.
    std::string arg = "a b; $(echo no) 'q'";
    ASSERT_EQ(p::spawn_detached({"sh", "-c", "printf '%s' \"$1\" > \"$2\"; echo $$ > \"$2.pid\"; cut -d' ' -f6 /proc/$$/stat > \"$2.sid\"", "sh", arg,
                                 out.string()}),
              0);
    for (int i = 0; i < 200 && !sfs::exists(out.string() + ".sid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream f(out);
    std::string got((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(got, arg);
    // A session of its own: the child leads it. (Comparing with our own session would not do
    // where that session's leader lies outside our PID namespace: getsid then reports 0.)
    std::ifstream s(out.string() + ".sid"), c(out.string() + ".pid");
    long sid = -1, pid = -2;
    s >> sid;
    c >> pid;
    EXPECT_EQ(sid, pid);
    // The reaping happens beside us: on a loaded machine it may take a moment.
    for (int i = 0; i < 200 && zombie_children() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zombie_children(), 0);
    sfs::remove_all(dir);
}

TEST(SpawnDetached, MissingProgramGivesEnoent) {
    EXPECT_EQ(p::spawn_detached({"no-such-program-xyz"}), ENOENT);
}

TEST(Which, FindsExecutablesOnPath) {
    EXPECT_TRUE(p::which("sh").has_value());
    EXPECT_FALSE(p::which("no-such-program-xyz").has_value());
    auto dir = sfs::temp_directory_path() / ("which-" + std::to_string(getpid()));
    sfs::create_directories(dir);
    std::ofstream(dir / "tool") << "#!/bin/sh\n";
    std::ofstream(dir / "plain") << "x";
    sfs::permissions(dir / "tool", sfs::perms::owner_all);
    std::string old = std::getenv("PATH");
    setenv("PATH", dir.c_str(), 1);
    EXPECT_EQ(p::which("tool"), (dir / "tool").string());
    EXPECT_FALSE(p::which("plain").has_value());
    setenv("PATH", old.c_str(), 1);
    sfs::remove_all(dir);
}
