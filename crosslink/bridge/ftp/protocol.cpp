/*
 * Implements the socket-free text layer of an FTP control connection: command lines, replies
 * gathered from several lines, passive-mode ports, MDTM times, and the cutting of received bytes
 * into lines. LineSplitter and ReplyCollector are built to be chained: bytes fed to a splitter
 * come out as lines, each line goes to take(), and a whole reply comes out once its last line has.
 * The port and time readers then work on a finished reply. The only state is inside the two
 * classes, each holding just its own unfinished line or reply.
 */
#include "crosslink/bridge/ftp/protocol.h"
#include "common/text/ascii.h"
#include "common/time/utc.h"

#include <array>
#include <utility>
#include <charconv>
#include <stdexcept>

namespace crosslink::ftp {

// The explicit length 3 puts the NUL into the set; a plain "\r\n\0" literal would stop at the NUL
// and look only for CR and LF.
bool safe_argument(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string command_line(std::string_view verb, std::string_view argument) {
    // Both parts are checked, since a line break in either would end the command early.
    if (!safe_argument(verb) || !safe_argument(argument))
        throw std::invalid_argument("an FTP command may not hold CR, LF or NUL");
    std::string line(verb);
    // An empty argument gives "VERB\r\n" with no trailing blank.
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    return line;
}

std::optional<std::string> ReplyCollector::take(std::string_view line) {
    // Lines after the first are joined by "\n"; both members are empty only before a reply's first
    // line, because a finished reply leaves both empty.
    if (!text_.empty() || !code_.empty()) text_ += '\n';
    text_ += line;
    if (code_.empty()) {
        // Any first line whose fourth character is '-' opens a reply spanning lines, keyed on its
        // first three characters whether or not they are digits; every other first line, even
        // "junk", is a whole reply.
        if (line.size() >= 4 && line[3] == '-') {
            code_ = std::string(line.substr(0, 3));
            return std::nullopt;
        }
    } else if (!(line.size() >= 3 && line.substr(0, 3) == code_ && (line.size() == 3 || line[3] != '-'))) {
        // The limit is checked only on lines that keep the reply open, so a closing line may take
        // it past max_reply_. With 40: "220-Welcome\n220-0123456789" is 26 bytes, one more such
        // line makes 41 and throws.
        if (text_.size() > max_reply_) {
            throw std::length_error("the server's reply went on past " + std::to_string(max_reply_) +
                                    " bytes without ending");
        }
        return std::nullopt;
    }
    code_.clear();
    return std::exchange(text_, {});
}

namespace {

using common::text::is_digit;

// The decimal number starting at `i` (at most 5 digits); advances `i`.
std::optional<unsigned> number_at(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // No digits or more than five fail, and `i` has moved past the digits either way. Five digits
    // keep the value below 100000, so from_chars cannot fail or overflow here.
    if (i == start || i - start > 5) return std::nullopt;
    unsigned value = 0;
    std::from_chars(s.data() + start, s.data() + i, value);
    return value;
}

// Six numbers separated by commas, found anywhere in `s` (the first such run).
std::optional<std::array<unsigned, 6>> six_numbers(std::string_view s) {
    for (std::size_t at = 0; at < s.size(); ++at) {
        // A run may start only where a digit run starts, so "1234,..." is never read from its
        // middle as "234,...".
        if (!is_digit(s[at]) || (at > 0 && is_digit(s[at - 1]))) continue;
        std::array<unsigned, 6> n{};
        std::size_t i = at;
        bool ok = true;
        // A failed run just moves on to the next start: "(10,0,0,1,80)." has five numbers, and no
        // later start finds six.
        for (std::size_t k = 0; k < 6 && ok; ++k) {
            auto v = number_at(s, i);
            if (!v) ok = false;
            else n[k] = *v;
            // No blanks are allowed around the commas; the comma is consumed only when it is
            // there.
            if (ok && k < 5) ok = i < s.size() && s[i++] == ',';
        }
        if (ok) return n;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> passive_port(std::string_view reply) {
    if (!reply.starts_with("227")) return std::nullopt;
    // The search starts after the code so its digits cannot begin the run.
    const auto n = six_numbers(reply.substr(3));
    if (!n) return std::nullopt;
    // Every number, the address's too, must be at most 255 although only the last two are used.
    for (unsigned v : *n)
        if (v > 255) return std::nullopt;
    // The port is p1 * 256 + p2: (195,80) gives 49920 + 80 = 50000; (0,0) gives 0, which is
    // refused.
    const unsigned port = ((*n)[4] << 8) | (*n)[5];
    if (port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> extended_passive_port(std::string_view reply) {
    if (!reply.starts_with("229")) return std::nullopt;
    const auto open = reply.find('(');
    // The ')' is searched from the '(' on; a `close - open` of at least 6 leaves an inner text of
    // at least five characters, so front() below has something to read.
    const auto close = reply.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos || close - open < 6) return std::nullopt;
    const std::string_view inner = reply.substr(open + 1, close - open - 1);
    const char d = inner.front();  // the delimiter, "|" as a rule
    // The first three and the last characters must be the delimiter: "|||50001|" passes, "||1|2|"
    // fails because inner[2] is '1'.
    if (inner.size() < 5 || inner[1] != d || inner[2] != d || inner.back() != d) return std::nullopt;
    std::size_t i = 3;
    const auto port = number_at(inner, i);
    // The number must run up to the last delimiter and lie in 1..65535; "70000" fails on the
    // range.
    if (!port || i != inner.size() - 1 || *port == 0 || *port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

std::optional<std::int64_t> modification_time(std::string_view reply) {
    // "213 " with its blank, so the "213-" opening of a reply spanning lines is refused.
    if (!reply.starts_with("213 ")) return std::nullopt;
    std::string_view t = reply.substr(4);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
    // A fraction must be one or more digits and is dropped, not rounded: ".123" gives the same
    // second, a bare "." fails.
    if (const auto dot = t.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = t.substr(dot + 1);
        if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        t = t.substr(0, dot);
    }
    // Exactly 14 digits remain: year 4, then month, day, hour, minute, second 2 each.
    if (t.size() != 14 || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
        return v;
    };
    // The digit checks above leave only impossible dates, such as 2023-02-29, to utc_seconds,
    // whose empty result comes back as nullopt.
    return common::time::utc_seconds(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

std::optional<std::string> LineSplitter::next() {
    if (auto line = next_view()) return std::string(*line);
    return std::nullopt;
}

std::optional<std::string_view> LineSplitter::next_view() {
    // A CR that ended the last piece of input may be half of a CR LF split over two feeds: the LF,
    // if it comes first, is skipped. This can be decided only once a byte is there.
    if (after_cr_ && start_ < pending_.size()) {
        if (pending_[start_] == '\n') ++start_;
        after_cr_ = false;
    }
    const std::size_t end = pending_.find_first_of("\r\n", start_);
    // No line end yet: the limit applies to the partial line, and the consumed text before start_
    // is erased so pending_ holds only unread bytes.
    if (end == std::string::npos) {
        if (pending_.size() - start_ > max_line_)
            throw std::length_error("got more than " + std::to_string(max_line_) + " bytes");
        pending_.erase(0, start_);
        start_ = 0;
        return std::nullopt;
    }
    // The limit counts the line without its end: with 4, "1234\n" passes while "12345" with no end
    // throws.
    if (end - start_ > max_line_)
        throw std::length_error("got more than " + std::to_string(max_line_) + " bytes");
    const std::string_view line = std::string_view(pending_).substr(start_, end - start_);
    start_ = end + 1;
    // A CR followed by LF in the same data takes the LF with it; a CR that is the last byte sets
    // after_cr_ instead.
    if (pending_[end] == '\r') {
        if (start_ < pending_.size()) {
            if (pending_[start_] == '\n') ++start_;
        } else {
            after_cr_ = true;
        }
    }
    return line;
}

std::optional<std::string> LineSplitter::rest() {
    // Whole lines still buffered come first; only then is the tail without a line end returned,
    // once, after which the splitter is empty.
    if (auto line = next()) return line;
    if (start_ >= pending_.size()) return std::nullopt;
    std::string line = pending_.substr(start_);
    pending_.clear();
    start_ = 0;
    return line;
}

}  // namespace crosslink::ftp
