/*
 * Tests of check_target and its shared helpers, run without a network. Connection failures are
 * built straight from errno and getaddrinfo codes. Root folders are checked as cleaned parts. Disk
 * targets are checked against a temporary folder holding a subfolder and a plain file. The tests
 * also show that a check creates nothing on disk and that an unknown provider is named in its
 * message.
 */
#include "crosslink/bridge/check/target_check.h"

#include <netdb.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "crosslink/bridge/check/provider_checks.h"

namespace crosslink::check {
namespace {

using common::testing::TempDir;

// A disk target whose folder is `folder`; everything else keeps Target's defaults.
Target disk(const std::string& folder) {
    Target t;
    t.provider = kProviderDisk;
    t.host_or_path = folder;
    return t;
}

TEST(TargetCheck, ConnectionFailuresAreToldByTheirCause) {
    // 2500 ms rounds up to 3 whole seconds in the timeout message.
    const auto timeout = std::chrono::milliseconds(2500);
    // EAI_NONAME is a getaddrinfo code, and connection_failure takes negative codes as unknown
    // hosts.
    EXPECT_EQ(connection_failure(EAI_NONAME, false, "nas.local:21", "", timeout).reason, Reason::UnknownHost);
    EXPECT_EQ(connection_failure(ECONNREFUSED, false, "h:1", "", timeout).reason, Reason::Refused);
    // ETIMEDOUT gives Timeout even without the timed-out flag.
    EXPECT_EQ(connection_failure(ETIMEDOUT, false, "h:1", "", timeout).reason, Reason::Timeout);
    const Outcome slow = connection_failure(0, true, "h:1", "", timeout);
    EXPECT_EQ(slow.reason, Reason::Timeout);
    EXPECT_NE(slow.message.find("3 saniye"), std::string::npos) << slow.message;
    // EHOSTUNREACH has no reason of its own, so it is Failed and keeps the caller's text.
    const Outcome other = connection_failure(EHOSTUNREACH, false, "h:1", "sunucuya ulaşılamıyor", timeout);
    EXPECT_EQ(other.reason, Reason::Failed);
    EXPECT_NE(other.message.find("sunucuya ulaşılamıyor"), std::string::npos);
}

TEST(TargetCheck, RootFolderParts) {
    std::string joined;
    for (auto [root, want] : {std::pair{"/", "/"}, {"", "/"}, {"Yedek/", "/Yedek"}, {"//a/./b//", "/a/b"}}) {
        ASSERT_TRUE(root_parts(root, joined)) << root;
        EXPECT_EQ(joined, want) << root;
    }
    // ".." is refused even where it would climb back to a folder inside the root.
    EXPECT_FALSE(root_parts("/a/../../etc", joined));
    // The ".." root is refused before the disk at /tmp is looked at, even with default Places.
    const Outcome climbing = check_target(disk("/tmp"), "../etc", {});
    EXPECT_EQ(climbing.reason, Reason::Failed);
}

TEST(TargetCheck, DiskFoldersAndTheirRoot) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "Yedek" / "2024");
    common::testing::write_text(dir.file("dosya"), "x");
    struct Case {
        std::string mount;
        std::string root;
        Reason reason;
    };
    // Covered here: a root with and without slashes, a missing folder, a file given as the root, a
    // missing mount, a file given as the mount, and an empty mount.
    const Case cases[] = {
        {dir.path.string(), "/", Reason::Ok},
        {dir.path.string(), "/Yedek/2024", Reason::Ok},
        {dir.path.string(), "Yedek/2024/", Reason::Ok},
        {dir.path.string(), "/Yok", Reason::MissingFolder},
        {dir.path.string(), "/dosya", Reason::MissingFolder},
        {dir.file("takılı-değil"), "/", Reason::MissingFolder},
        {dir.file("dosya"), "/", Reason::MissingFolder},
        {"", "/", Reason::MissingFolder},
    };
    for (const Case& c : cases) {
        const Outcome o = check_target(disk(c.mount), c.root, {});
        EXPECT_EQ(o.reason, c.reason) << c.mount << " " << c.root << ": " << o.message;
        // The message must be empty exactly when the reason is Ok.
        EXPECT_EQ(o.message.empty(), c.reason == Reason::Ok) << o.message;
    }
    // Nothing is made by a check.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Yok"));
}

TEST(TargetCheck, UnknownProviderFails) {
    Target t = disk("/tmp");
    t.provider = "USB_DISK";
    const Outcome o = check_target(t, "/", {});
    EXPECT_EQ(o.reason, Reason::Failed);
    // The whole message is compared: the unknown provider text must be quoted back as given.
    EXPECT_EQ(o.message, "Bilinmeyen sağlayıcı: USB_DISK");
    EXPECT_STREQ(reason_name(Reason::MissingFolder), "missing_folder");
}

}  // namespace
}  // namespace crosslink::check
