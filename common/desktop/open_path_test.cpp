#include "common/desktop/open_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace sfs = std::filesystem;

namespace {

struct RecordingShell : common::desktop::WindowsShell {
    std::string seen;
    std::string fail_with;
    std::string open(const std::string& target) override {
        seen = target;
        return fail_with;
    }
};

// A PATH holding one stub opener that writes its arguments to a file.
struct StubPath {
    sfs::path dir;
    std::string old_path;
    explicit StubPath(const std::string& opener) {
        char tmpl[] = "/tmp/opener-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // Written aside and renamed: args() never sees the file before its text is in.
        const std::string args = (dir / "args").string();
        std::ofstream(dir / opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << args << ".part\" && /bin/mv \"" << args
                                    << ".part\" \"" << args << "\"\n";
        sfs::permissions(dir / opener, sfs::perms::owner_all);
        old_path = std::getenv("PATH");
        setenv("PATH", dir.c_str(), 1);
    }
    ~StubPath() {
        setenv("PATH", old_path.c_str(), 1);
        sfs::remove_all(dir);
    }
    std::string args() {
        for (int i = 0; i < 300 && !sfs::exists(dir / "args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(dir / "args");
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
};

}  // namespace

TEST(OpenPath, UsesThePlatformsOpener) {
    RecordingShell shell;
    {
        StubPath stub("xdg-open");
        auto r = common::desktop::open_path("/tmp/a b.txt", "linux", shell);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->message, "'/tmp/a b.txt' açıldı.");
        EXPECT_EQ(stub.args(), "/tmp/a b.txt|");
    }
    {
        StubPath stub("open");
        EXPECT_TRUE(common::desktop::open_path("https://x.test/", "darwin", shell).ok());
        EXPECT_EQ(stub.args(), "https://x.test/|");
    }
    auto w = common::desktop::open_path("C:\\doc.txt", "win32", shell);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(shell.seen, "C:\\doc.txt");
    shell.fail_with = "[WinError 2] The system cannot find the file specified";
    EXPECT_EQ(common::desktop::open_path("x", "win32", shell).error().message,
              "'x' açılamadı: [WinError 2] The system cannot find the file specified");
}

TEST(OpenPath, MissingOpenerIsAFailurePair) {
    RecordingShell shell;
    std::string old = std::getenv("PATH");
    setenv("PATH", "/nonexistent-dir", 1);
    auto r = common::desktop::open_path("/x", "linux", shell);
    setenv("PATH", old.c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "'/x' açılamadı: böyle bir dosya veya klasör yok: 'xdg-open'");
}
