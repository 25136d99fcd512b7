#include "common/proc/runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "common/testing/temp_dir.h"

namespace p = common::proc;
using common::Error;

namespace {

// Children of this process that are zombies (state Z in /proc/<pid>/stat).
int zombie_children() {
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream f(e.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(f >> pid >> comm >> state >> ppid)) continue;
        if (state == "Z" && std::stoi(ppid) == getpid()) ++count;
    }
    return count;
}

bool gone(pid_t pid) {
    for (int i = 0; i < 400; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

TEST(Run, CapturesBothStreamsWithoutAShell) {
    // Shell syntax in an argument arrives verbatim; standard input is empty.
    const std::string arg = "a b; $(echo no) 'q'";
    auto r = p::run({"sh", "-c", "printf '%s' \"$1\"; cat; printf err >&2; exit 3", "sh", arg});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->out, arg);
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(r->returncode, 3);
    EXPECT_EQ(zombie_children(), 0);
}

TEST(Run, ReturncodeOfASignalAndOutputBeyondThePipeBuffers) {
    auto killed = p::run({"sh", "-c", "kill -TERM $$"}, {.timeout = 30});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->returncode, -SIGTERM);

    // Both streams far beyond a pipe's buffer: neither side waits on the other.
    auto big = p::run({"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"}, {.timeout = 30});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->out.size(), 300000u);
    EXPECT_EQ(big->err.size(), 200000u);
    EXPECT_EQ(big->returncode, 0);
}

TEST(Run, MissingProgramIsAnOsError) {
    auto r = p::run({"no-such-program-here"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Os);
    EXPECT_EQ(r.error().err_no, ENOENT);
    EXPECT_EQ(r.error().path, "no-such-program-here");
    EXPECT_EQ(r.error().message, "böyle bir dosya veya klasör yok: 'no-such-program-here'");
    EXPECT_EQ(p::run({}).error().kind, Error::Kind::Refused);
}

TEST(Run, TimeoutEndsTheWholeProcessGroup) {
    common::testing::TempDir dir;
    const std::string pid_file = dir.file("pid");
    // A grandchild that would outlive its parent, holding the output pipe open.
    auto r = p::run({"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pid_file}, {.timeout = 0.5});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Timeout);
    EXPECT_EQ(r.error().message,
              "Command '['sh', '-c', 'sleep 30 & echo $! > \"$1\"; wait', 'sh', '" + pid_file +
                  "']' timed out after 0.5 seconds");
    const pid_t grandchild = std::stoi(common::testing::read_text(pid_file));
    EXPECT_TRUE(gone(grandchild));
    EXPECT_EQ(zombie_children(), 0);

    // The program closes its streams but keeps running: the time-out still ends it.
    auto quiet = p::run({"sh", "-c", "exec >&- 2>&-; sleep 30"}, {.timeout = 1});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().message, "Command '['sh', '-c', 'exec >&- 2>&-; sleep 30']' timed out after 1 seconds");
    EXPECT_EQ(zombie_children(), 0);
}

TEST(Run, OutputBeyondItsBoundEndsTheProgram) {
    // An endless writer on either stream is stopped once it passes the bound, without waiting
    // for the time-out, and leaves no zombie.
    for (const char* script : {"yes", "yes >&2"}) {
        SCOPED_TRACE(script);
        const auto start = std::chrono::steady_clock::now();
        auto r = p::run({"sh", "-c", script}, {.timeout = 30, .max_output = 1 << 20});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Aborted);
        EXPECT_EQ(r.error().message, "'sh' wrote more than 1048576 bytes");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(zombie_children(), 0);
    }
    auto fits = p::run({"sh", "-c", "head -c 1048576 /dev/zero"}, {.timeout = 30, .max_output = 1 << 20});
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->out.size(), 1u << 20);
}
