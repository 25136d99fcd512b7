/*
 * Unit tests of the FTP text layer: command lines and the refusal of line breaks and NUL, replies
 * on one and several lines and their size limit, passive ports, MDTM times, and line splitting
 * with its limit.
 */
#include "crosslink/bridge/ftp/protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace crosslink::ftp;

TEST(FtpProtocol, CommandLinesRefuseLineBreaksAndNul) {
    EXPECT_EQ(command_line("CWD", "/a b"), "CWD /a b\r\n");
    EXPECT_EQ(command_line("LIST"), "LIST\r\n");
    // The first bad argument would append a second command, DELE, after the CR LF.
    for (std::string_view bad : {std::string_view("a\r\nDELE x"), std::string_view("a\nb"), std::string_view("a\rb"),
                                 std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(safe_argument(bad));
        EXPECT_THROW(command_line("STOR", bad), std::invalid_argument);
    }
}

TEST(FtpProtocol, RepliesOnOneAndSeveralLines) {
    ReplyCollector c;
    EXPECT_EQ(c.take("230 Login successful."), "230 Login successful.");
    EXPECT_FALSE(c.take("220-Welcome"));
    // An indented line with the same code does not close the reply; only a line starting with the
    // code itself can.
    EXPECT_FALSE(c.take("  220 not yet: indented"));
    EXPECT_FALSE(c.take("220-still open"));
    EXPECT_EQ(c.take("220 ready"), "220-Welcome\n  220 not yet: indented\n220-still open\n220 ready");
    EXPECT_FALSE(c.take("211-Features:"));
    // The code alone, with no fourth character, closes the reply.
    EXPECT_EQ(c.take("211"), "211-Features:\n211");
    EXPECT_EQ(c.take("junk"), "junk");  // a single line, judged by the caller
}

TEST(FtpProtocol, AReplyThatNeverEndsIsRefused) {
    // 40 bytes: the two lines make 26, a third "220-" line makes 41 and throws, while "220 ready"
    // closes at 36 and is returned.
    ReplyCollector c(40);
    EXPECT_FALSE(c.take("220-Welcome"));
    EXPECT_FALSE(c.take("220-0123456789"));
    EXPECT_THROW(c.take("220-0123456789"), std::length_error);
    ReplyCollector fits(40);
    EXPECT_FALSE(fits.take("220-Welcome"));
    EXPECT_FALSE(fits.take("220-0123456789"));
    EXPECT_EQ(fits.take("220 ready"), "220-Welcome\n220-0123456789\n220 ready");
}

TEST(FtpProtocol, PassivePorts) {
    EXPECT_EQ(passive_port("227 Entering Passive Mode (10,0,0,1,195,80)."), 50000);
    // No parentheses are needed: the first run of six numbers after the code is taken.
    EXPECT_EQ(passive_port("227 =127,0,0,1,4,1"), 1025);
    EXPECT_FALSE(passive_port("227 Entering Passive Mode (10,0,0,1,256,80)."));
    EXPECT_FALSE(passive_port("227 Entering Passive Mode (10,0,0,1,80)."));
    EXPECT_FALSE(passive_port("227 Entering Passive Mode (10,0,0,1,0,0)."));
    EXPECT_FALSE(passive_port("200 (10,0,0,1,195,80)"));
    EXPECT_EQ(extended_passive_port("229 Entering Extended Passive Mode (|||50001|)"), 50001);
    EXPECT_FALSE(extended_passive_port("229 Entering Extended Passive Mode (|||70000|)"));
    // The port must sit after exactly three delimiters.
    EXPECT_FALSE(extended_passive_port("229 Entering Extended Passive Mode (||1|2|)"));
    EXPECT_FALSE(extended_passive_port("229 no address"));
}

TEST(FtpProtocol, LinesEndAtLfCrLfAndLoneCr) {
    LineSplitter s(16);
    // The last CR is the final byte, so whether an LF follows is left open.
    s.feed("a\r\nb\nc\rd\r");
    EXPECT_EQ(s.next(), "a");
    EXPECT_EQ(s.next(), "b");
    EXPECT_EQ(s.next(), "c");
    EXPECT_EQ(s.next(), "d");
    EXPECT_FALSE(s.next());
    // The LF completes the CR LF, so it must not give an empty line.
    s.feed("\ne");  // the LF of the CR LF that the last piece cut in two
    EXPECT_FALSE(s.next());
    // "e" has no line end and comes only from rest().
    EXPECT_EQ(s.rest(), "e");
    EXPECT_FALSE(s.rest());
}

TEST(FtpProtocol, ModificationTimesOfMdtm) {
    struct Case { const char* reply; std::optional<std::int64_t> want; } cases[] = {
        {"213 20240305140709", 1709647629},
        {"213 20240305140709.123", 1709647629},   // the fraction dropped
        {"213 20240305140709 ", 1709647629},
        {"213 19700101000000", 0},
        {"213 20230229000000", std::nullopt},      // no such day
        {"213 2024030514070", std::nullopt},
        {"213 20240305140709.", std::nullopt},
        {"213 2024-03-05 14:07:09", std::nullopt},
        {"550 a.txt: No such file", std::nullopt},
        {"213-20240305140709", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(modification_time(c.reply), c.want) << c.reply;
}

TEST(FtpProtocol, OverlongLineIsRefused) {
    // Five bytes without a line end pass the limit of 4; four bytes followed by LF do not.
    LineSplitter s(4);
    s.feed("12345");
    EXPECT_THROW(s.next(), std::length_error);
    LineSplitter t(4);
    t.feed("1234\n");
    EXPECT_EQ(t.next(), "1234");
}

}  // namespace
