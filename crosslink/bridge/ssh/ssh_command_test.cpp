/*
 * Checks the pure ssh helpers: argument order and the default port, hostile folder names quoted
 * into one shell word, blank paths, refusal of option-like or NUL-holding destinations, every kind
 * of line end, and the failure message fallback.
 */
#include "crosslink/bridge/ssh/ssh_command.h"

#include <gtest/gtest.h>

namespace {

using namespace crosslink::ssh;
using Args = std::vector<std::string>;

crosslink::Target target(std::string user, std::string host, std::int64_t port = 0) {
    crosslink::Target t;
    t.provider = "sftp";
    t.username = std::move(user);
    t.host_or_path = std::move(host);
    t.port = port;
    return t;
}

TEST(SshCommand, ArgumentsInOrder) {
    EXPECT_EQ(ssh_arguments(target("ali", "sunucu"), "."),
              (Args{"ssh", "-p", "22", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "ali@sunucu", "ls -laH -- '.'"}));
    EXPECT_EQ(ssh_arguments(target("", "h", 2222), "/")[2], "2222");
    // An empty user is not refused and still gives "@h" as the destination word.
    EXPECT_EQ(ssh_arguments(target("", "h"), "/")[7], "@h");
}

TEST(SshCommand, FolderIsOneShellWordWhateverItHolds) {
    // Shell metacharacters stay literal inside the quotes; only single quotes need the '\''
    // sequence, two of them in a row giving two such sequences.
    const std::pair<const char*, const char*> cases[] = {
        {"/a b", "'/a b'"},
        {"it's; rm -rf ~ $HOME `x`", "'it'\\''s; rm -rf ~ $HOME `x`'"},
        {"''", "''\\'''\\'''"},
        {"-R", "'-R'"},
    };
    for (const auto& [folder, quoted] : cases) EXPECT_EQ(shell_quoted(folder), quoted) << folder;
}

TEST(SshCommand, ListedFolder) {
    EXPECT_EQ(listed_folder(""), ".");
    EXPECT_EQ(listed_folder(" \t"), ".");
    EXPECT_EQ(listed_folder(" /srv/a/ "), "/srv/a/");
    EXPECT_EQ(listed_folder("rel"), "rel");
}

TEST(SshCommand, OptionLikeDestinationsAreRefused) {
    EXPECT_FALSE(destination_problem(target("ali", "sunucu.example")));
    EXPECT_FALSE(destination_problem(target("", "h")));
    EXPECT_FALSE(destination_problem(target("a-b", "h-1")));
    // Each case trips one rule: a leading '-', a space, tab or newline, a white space beyond
    // ASCII, or an embedded NUL.
    for (const auto& t : {target("-oProxyCommand=x", "h"), target("a b", "h"), target("a", "-h"), target("a", "h\tx"),
                          target("a\n", "h"), target("a", "h\xC2\xA0x"), target(std::string("a\0b", 3), "h")})
        EXPECT_TRUE(destination_problem(t)) << t.username << "@" << t.host_or_path;
}

TEST(SshCommand, OutputLinesAndEntries) {
    // The literal is split after \x0b so that the hex escape does not swallow the following e.
    EXPECT_EQ(split_lines("a\r\nb\rc\nd\x0b" "e\xC2\x85" "f\xE2\x80\xA8g"),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_TRUE(split_lines("").empty());
    const auto entries = entries_of(
        "total 12\ndrwxr-xr-x 2 u u 4096 Mar  5 14:07 .\ndrwxr-xr-x 9 u u 4096 Mar  5 14:07 ..\n"
        "-rw-r--r-- 1 u u 7 Mar  5 14:07 .profile\ndrwxr-xr-x 2 u u 4096 Mar  5 14:07 Belgeler\n",
        "./");
    ASSERT_EQ(entries.size(), 2u);
    // The folder was passed as "./" and the path joins it with no doubled slash.
    EXPECT_EQ(entries[0].path, "./.profile");
    EXPECT_EQ(entries[1].path, "./Belgeler");
    EXPECT_TRUE(entries[1].is_folder);
}

TEST(SshCommand, FailureMessage) {
    EXPECT_EQ(failure_message("  Permission denied (publickey).\r\n"), "SFTP/SSH Hatası: Permission denied (publickey).");
    EXPECT_EQ(failure_message(" \n"), "SFTP/SSH Hatası: SSH anahtar doğrulaması gerekli.");
}

}  // namespace
