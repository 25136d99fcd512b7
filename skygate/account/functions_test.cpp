#include "skygate/account/functions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "skygate/engine/records.h"

namespace sfs = std::filesystem;
using skygate::classify_file_category;
using skygate::format_size;

TEST(FormatSize, WholeNumbers) {
    const int64_t K = 1024;
    struct Case { int64_t v; const char* s; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {K * K - 1, "1024.0 KB"},
        {K * K, "1.0 MB"}, {K * K * K, "1.00 GB"}, {K * K * K * K, "1.00 TB"}, {K * K * K * K * K, "1024.00 TB"},
        {-1, "-1 B"}, {16000000000LL, "14.90 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.v), c.s) << c.v;
}

TEST(FormatSize, RealNumbers) {
    EXPECT_EQ(format_size(1023.9), "1023 B");
    EXPECT_EQ(format_size(-0.5), "0 B");
    EXPECT_EQ(format_size(1536.0), "1.5 KB");
    EXPECT_EQ(format_size(1e30), "909494701772928256.00 TB");
}

TEST(Classify, Table) {
    struct Case { const char* name; bool folder; const char* label; } cases[] = {
        {"IMG.JPG", false, "Fotoğraf"}, {"clip.MKV", false, "Video"}, {"song.flac", false, "Ses"},
        {"notes.md", false, "Belge"}, {"pkg.tar.gz", false, "Arşiv"}, {"x.tar", false, "Arşiv"},
        {"a.tar.bz2", false, "Dosya"}, {".mp3", false, "Dosya"}, {"name.", false, "Dosya"},
        {"noext", false, "Dosya"}, {"anything.jpg", true, "Klasör"}, {"dir/sub/pic.png/", false, "Fotoğraf"},
        {"FILE.PDF", false, "Belge"}, {"x.TIFF", false, "Fotoğraf"},
        // Lower-casing follows the Unicode default mapping, not Turkish rules: "I" becomes "i".
        {"DOC.TXT", false, "Belge"}, {"CLIP.MPG", false, "Video"}, {"A.DOCX", false, "Belge"},
        {"V.M4V", false, "Video"}, {"PIC.GIF", false, "Fotoğraf"}, {"x.\xC4\xB0NI", false, "Dosya"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_file_category(c.name, c.folder), c.label) << c.name;
}

TEST(Records, SizeHuman) {
    skygate::CloudItem folder;
    folder.is_folder = true;
    EXPECT_EQ(skygate::size_human(folder), "Klasör");
    folder.child_count = 12;
    EXPECT_EQ(skygate::size_human(folder), "12 öğe");
    skygate::CloudItem file;
    file.size = 1536;
    EXPECT_EQ(skygate::size_human(file), "1.5 KB");
}

namespace {

struct RecordingShell : skygate::WindowsShell {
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
        std::ofstream(dir / opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << (dir / "args").string() << "\"\n";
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
        auto r = skygate::open_path("/tmp/a b.txt", "linux", shell);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, "'/tmp/a b.txt' açıldı.");
        EXPECT_EQ(stub.args(), "/tmp/a b.txt|");
    }
    {
        StubPath stub("open");
        EXPECT_TRUE(skygate::open_path("https://x.test/", "darwin", shell).ok);
        EXPECT_EQ(stub.args(), "https://x.test/|");
    }
    auto w = skygate::open_path("C:\\doc.txt", "win32", shell);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(shell.seen, "C:\\doc.txt");
    shell.fail_with = "[WinError 2] The system cannot find the file specified";
    EXPECT_EQ(skygate::open_path("x", "win32", shell).message,
              "'x' açılamadı: [WinError 2] The system cannot find the file specified");
}

TEST(OpenPath, MissingOpenerIsAFailurePair) {
    RecordingShell shell;
    std::string old = std::getenv("PATH");
    setenv("PATH", "/nonexistent-dir", 1);
    auto r = skygate::open_path("/x", "linux", shell);
    setenv("PATH", old.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "'/x' açılamadı: [Errno 2] No such file or directory: 'xdg-open'");
}
