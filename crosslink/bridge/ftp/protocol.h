#pragma once
// The text side of the FTP control connection, without sockets: command lines, replies
// spread over several lines, passive-mode addresses, and the cutting of received bytes into
// lines. Pure; nothing here blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crosslink::ftp {

// A value that may go into a command line: no CR, LF or NUL, which would end the command
// early and let the rest be read as a command of its own.
bool safe_argument(std::string_view value);

// "VERB arg\r\n" ("VERB\r\n" without an argument). The argument must be safe_argument().
std::string command_line(std::string_view verb, std::string_view argument = {});

// Gathers one reply from its lines. A reply is one line "ddd text", or a first line
// "ddd-text", any lines, and a last line that starts with the same "ddd " (RFC 959).
class ReplyCollector {
public:
    // The most a reply may hold: far beyond any real server's (a long greeting, a feature
    // list), so that a server whose reply never ends cannot fill the memory.
    static constexpr std::size_t kMaxReply = 1 << 20;

    explicit ReplyCollector(std::size_t max_reply = kMaxReply) : max_reply_(max_reply) {}

    // Takes the next line (line end removed); the whole reply, its lines joined by "\n",
    // once its last line has come. Throws std::length_error once the reply holds more than
    // max_reply bytes without having ended.
    std::optional<std::string> take(std::string_view line);

private:
    std::size_t max_reply_;
    std::string text_;
    std::string code_;  // of a reply spanning lines, while it is open
};

// The data port that a 227 reply names, "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
// The address part is read but never used: data connections go to the control
// connection's peer. nullopt when the reply holds no six numbers of at most 255.
std::optional<std::uint16_t> passive_port(std::string_view reply);

// The data port of a 229 reply, "229 Entering Extended Passive Mode (|||port|)".
std::optional<std::uint16_t> extended_passive_port(std::string_view reply);

// The time of a 213 reply to MDTM, "213 YYYYMMDDHHMMSS" with any fraction of a second after a
// ".", in UTC (RFC 3659): seconds since the epoch, the fraction dropped. nullopt for any other
// reply or a time that does not exist.
std::optional<std::int64_t> modification_time(std::string_view reply);

// Cuts received bytes into lines. A line ends at LF, CR LF or a lone CR (as a text stream
// of the interpreter reads it); the line end is not part of the line.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}

    void feed(std::string_view bytes) { pending_.append(bytes); }
    // The next whole line, if one has come. Throws std::length_error when more than
    // max_line bytes have come without a line end.
    std::optional<std::string> next();
    // The same without a copy: the text lives until the next call of feed(), next() or
    // next_view().
    std::optional<std::string_view> next_view();
    // After the end of the stream: what is left without a line end, if anything.
    std::optional<std::string> rest();

private:
    std::size_t max_line_;
    std::string pending_;
    std::size_t start_ = 0;
    bool after_cr_ = false;  // the last line ended with CR: a LF right after belongs to it
};

}  // namespace crosslink::ftp
