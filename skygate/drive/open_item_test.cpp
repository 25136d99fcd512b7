/*
 * Tests opening drive items with a PATH made only of shell-script stubs. A found player gets the
 * stream address, unsafe addresses are refused, a current preview copy opens without a transfer,
 * and a refused name touches no disk. The fixture points the engine's files and Graph base URL
 * into a temporary folder and a local port. The address and preview-copy helpers are also tested
 * on their own.
 */
#include "skygate/drive/open_item.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs/paths.h"
#include "common/testing/temp_dir.h"
#include "skygate/drive/item_digest.h"
#include "skygate/drive/preview_copy.h"
#include "skygate/drive/video_players.h"

using namespace skygate;
using common::testing::TempDir;
using common::testing::read_text;
using common::testing::write_text;

namespace {

// Fills the WindowsShell parameter; its open() gives back fixed text.
class UnusedShell : public common::desktop::WindowsShell {
public:
    std::string open(const std::string&) override { return "unused"; }
};

// A folder of stub programs that is the whole PATH while a test runs; each stub writes its
// arguments, one per line, to "<name>.args" beside it.
class OpenItem : public ::testing::Test {
protected:
    TempDir dir;
    std::string bin = dir.file("bin");
    std::optional<std::string> saved_path;
    std::shared_ptr<Engine> engine;

    void SetUp() override {
        std::filesystem::create_directories(bin);
        if (const char* p = std::getenv("PATH")) saved_path = p;
        ::setenv("PATH", bin.c_str(), 1);
        EngineConfig config;
        // A local address the tests rely on nothing answering, so a Graph or download request
        // fails rather than reaching a service.
        config.endpoints.graph_base_url = "http://127.0.0.1:9/v1.0";
        config.folders.token_file = dir.file("onedrive_token.json");
        config.folders.settings_file = dir.file("settings.json");
        config.folders.transfer_history_file = dir.file("transfer_history.json");
        config.folders.preview_cache_dir = dir.file("previews");
        engine = std::make_shared<Engine>(std::move(config));
    }
    void TearDown() override {
        // PATH is put back as found, or unset if there was none.
        if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
        else ::unsetenv("PATH");
    }

    void stub(const std::string& name) {
        const std::string p = bin + "/" + name;
        // Arguments go to a .tmp file that is then moved into place, so the .args file appears
        // whole and args_of never reads it half written.
        write_text(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + p +
                                   ".args.tmp\"\nexec /bin/mv \"" + p + ".args.tmp\" \"" + p + ".args\"\n");
        ::chmod(p.c_str(), 0755);
    }
    // The arguments a stub was started with, once it has run; "" when it never ran.
    std::string args_of(const std::string& name) {
        const std::string p = bin + "/" + name + ".args";
        // The player runs detached and is never waited for, so the file is polled for up to 1000 ×
        // 10 ms, about ten seconds.
        for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(p) ? read_text(p) : "";
    }
    common::Result<common::Done> open(const CloudItem& item) {
        UnusedShell shell;
        return drive::open_cloud_item_locally(*engine, item, shell);
    }
};

CloudItem video(const std::string& url) {
    CloudItem v;
    v.id = "V1";
    v.name = "tatil.mp4";
    v.category = "Video";
    v.size = 10;
    v.download_url = url;
    return v;
}

}  // namespace

TEST(VideoPlayers, StreamableAddresses) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"https://x.test/download?token=a", true},
        {"HTTP://127.0.0.1:8080/d/1", true},
        {"--script=/tmp/evil.lua", false},
        {"-fs", false},
        {"file:///etc/passwd", false},
        {"/home/u/video.mp4", false},
        {"ftp://x.test/v.mp4", false},
        {"https:///no-host", false},
        {" https://x.test/v", false},
        {"https://x.test/a b", false},
        {"https://x.test/\n--fs", false},
        {"httpsx://x.test/", false},
        {"", false},
    };
    // Only http or https, in any letter case, with a host and no spaces or control characters,
    // pass. Option-like text, local paths and other schemes fail.
    for (const auto& c : cases) EXPECT_EQ(drive::is_streamable_address(c.address), c.ok) << c.address;
}

TEST_F(OpenItem, FirstPlayerOnPathGetsOnlyTheAddress) {
    stub("vlc");
    stub("totem");
    // No mpv stub exists, so vlc, which comes before totem in the search order, is chosen.
    auto r = open(video("https://dl.test/V1?token=t"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->message, "'tatil.mp4' videosu vlc üzerinden doğrudan duzar akışı (stream) ile açıldı.");
    EXPECT_EQ(args_of("vlc"), "https://dl.test/V1?token=t\n");
    // There is no preview folder and no transfer history, so nothing was downloaded.
    EXPECT_FALSE(std::filesystem::exists(dir.file("previews")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("transfer_history.json")));
}

TEST_F(OpenItem, AddressAPlayerWouldMisreadIsRefused) {
    stub("mpv");
    for (const char* address : {"--input-ipc-server=/tmp/x", "file:///etc/passwd"}) {
        auto r = open(video(address));
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, drive::unsafe_address_message("tatil.mp4"));
    }
}

TEST_F(OpenItem, CurrentPreviewCopyOpensWithoutTransfer) {
    // A document, and a video when no player is installed, take the same road.
    stub("xdg-open");
    CloudItem doc;
    doc.id = "D1";
    doc.name = "rapor.pdf";
    doc.category = "Belge";
    doc.size = 5;
    doc.download_url = "http://127.0.0.1:9/never";  // nothing listens: a transfer would fail
    CloudItem clip = video("http://127.0.0.1:9/never");
    clip.size = 5;
    // The video takes the preview road because no player stub is on PATH.
    for (const CloudItem& item : {doc, clip}) {
        const std::string folder = drive::preview_copy_folder(dir.file("previews"), item.id);
        std::filesystem::create_directories(folder);
        // The five bytes "12345" match size 5, so the copy counts as current.
        write_text(folder + "/" + item.name, "12345");
        // Removed each round, so args_of waits for this run's arguments.
        std::filesystem::remove(bin + "/xdg-open.args");
        auto r = open(item);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->message, "'" + item.name + "' sistem görüntüleyicisinde açıldı.");
        EXPECT_EQ(args_of("xdg-open"), folder + "/" + item.name + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("transfer_history.json")));
}

TEST_F(OpenItem, RefusedNameLooksAtNothing) {
    stub("xdg-open");
    CloudItem bad;
    bad.id = "X";
    bad.name = "..";
    bad.download_url = "http://127.0.0.1:9/never";
    auto r = open(bad);
    EXPECT_FALSE(r.ok());
    // The refusal comes from download_item, which is reached before the preview folder is made.
    EXPECT_TRUE(r.error().message.starts_with("İndirme hatası (..): ")) << r.error().message;
    EXPECT_FALSE(std::filesystem::exists(dir.file("previews")));
}

TEST(PreviewCopy, FolderPerItemAndSizeTest) {
    EXPECT_EQ(drive::short_sha1_hex("ABC123_L"), "2b310d0ccba0aaaa177c");
    EXPECT_EQ(drive::preview_copy_folder("/p", "ABC123_L"), "/p/2b310d0ccba0aaaa177c");
    EXPECT_NE(drive::preview_copy_folder("/p", "A!1"), drive::preview_copy_folder("/p", "A!2"));

    TempDir d;
    write_text(d.file("f"), "12345");
    EXPECT_TRUE(drive::preview_copy_current(d.file("f"), 5));
    EXPECT_FALSE(drive::preview_copy_current(d.file("f"), 4));
    // A missing file is not current, even when size 0 is asked for.
    EXPECT_FALSE(drive::preview_copy_current(d.file("missing"), 0));
    // A path below a regular file gives false, not an exception.
    EXPECT_FALSE(drive::preview_copy_current(d.file("f") + "/below-a-file", 0));  // ENOTDIR
}
