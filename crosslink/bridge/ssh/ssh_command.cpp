/*
 * Builds the ssh command line of a folder listing and reads what it prints, without running
 * anything. destination_problem vets the user and host, and listed_folder and shell_quoted make
 * the path one remote shell word. split_lines and entries_of turn the output into entries, and
 * failure_message words a non-zero exit.
 */
#include "crosslink/bridge/ssh/ssh_command.h"

#include <unicode/utf8.h>

#include "common/text/unicode.h"
#include "crosslink/bridge/ftp/listing_line.h"

namespace crosslink::ssh {

namespace {

bool has_white_space(std::string_view s) {
    // The interpreter's white space, ASCII and beyond.
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 cp;
        // U8_NEXT decodes one code point and advances i; an ill-formed sequence yields a negative
        // cp, which never counts as white space.
        U8_NEXT(bytes, i, length, cp);
        if (cp >= 0 && common::text::is_py_space(static_cast<char32_t>(cp))) return true;
    }
    return false;
}

bool option_like(std::string_view s) { return s.starts_with('-') || has_white_space(s); }

// Length of the line end at `i`, or 0.
std::size_t line_end_at(std::string_view t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    // CR LF is one line end of length 2 and a lone CR one of length 1, so "a\r\nb" gives two
    // lines, not three.
    if (c == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) return 1;
    // Multibyte line ends match only when all their bytes lie within the text, so a sequence cut
    // off at the end is no line end.
    if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return 2;  // NEL
    if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[i + 2]) == 0xA8 || static_cast<unsigned char>(t[i + 2]) == 0xA9))
        return 3;  // LS, PS
    return 0;
}

}  // namespace

std::string listed_folder(std::string_view remote_path) {
    const std::string_view folder = common::text::strip(remote_path);
    return folder.empty() ? "." : std::string(folder);
}

std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Inside single quotes only the quote itself is special, so each one closes the quoting,
        // adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::optional<std::string> destination_problem(const Target& target) {
    if (option_like(target.username))
        return "the user name begins with '-' or holds white space: ssh would not take it as a user name";
    if (option_like(target.host_or_path))
        return "the host name begins with '-' or holds white space: ssh would not take it as a host name";
    if (target.username.find('\0') != std::string::npos || target.host_or_path.find('\0') != std::string::npos)
        return "embedded null byte";
    return std::nullopt;
}

std::vector<std::string> ssh_arguments(const Target& target, std::string_view folder) {
    // The 10 is ssh's connect timeout in seconds, apart from the 15 s bound on the whole run.
    return ssh_command_arguments(target, "ls -laH -- " + shell_quoted(folder), 10);
}

std::vector<std::string> ssh_command_arguments(const Target& target, std::string remote_command,
                                               int connect_timeout_seconds) {
    // Any port other than 0 is passed on as given, with no range check here.
    const std::int64_t port = target.port == 0 ? 22 : target.port;
    return {"ssh",
            "-p",
            std::to_string(port),
            "-o",
            "BatchMode=yes",
            "-o",
            "ConnectTimeout=" + std::to_string(connect_timeout_seconds),
            target.username + "@" + target.host_or_path,
            std::move(remote_command)};
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = line_end_at(text, i)) {
            lines.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    // A last line without a line end is kept; text that ends in a line end adds no empty line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<TargetEntry> entries_of(std::string_view output, std::string_view folder) {
    std::vector<TargetEntry> entries;
    for (std::string_view line : split_lines(output))
        if (auto entry = listing::parse_line(line, folder)) entries.push_back(std::move(*entry));
    return entries;
}

std::string failure_message(std::string_view standard_error) {
    std::string_view text = common::text::strip(standard_error);
    return "SFTP/SSH Hatası: " + (text.empty() ? std::string("SSH anahtar doğrulaması gerekli.") : std::string(text));
}

}  // namespace crosslink::ssh
