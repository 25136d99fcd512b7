#include "common/net/request_reader.h"

// The parser's optional content length trips GCC's uninitialized-use analysis in some builds
// (clang has no such warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "common/text/ascii.h"

#include "common/net/connection.h"
#include "common/net/connection_error.h"
#include "common/net/request_line.h"

namespace common::net {

namespace http = boost::beast::http;
namespace asio = boost::asio;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A body of announced length is read in batches of this many bytes when it comes fast: a
// client sending 64 KiB at a time would otherwise wake the reading thread 16,000 times for
// each GiB.
constexpr std::size_t kBodyBatch = 256 * 1024;

// The request line as the client sent it, without its line break.
std::string_view first_line(std::string_view raw) {
    std::string_view line = raw.substr(0, raw.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// "007" -> "7", "000" -> "0"
std::string_view without_leading_zeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

HeadOutcome reject(int code, std::optional<std::string> message = std::nullopt) {
    return {HeadOutcome::Kind::kReject, code, std::move(message)};
}

HeadOutcome judge_parse_error(const boost::beast::error_code& ec, std::string_view raw) {
    if (ec == http::error::header_limit) {
        // No line break in the whole allowance: the request line alone is too long.
        if (raw.find('\n') == std::string_view::npos) return reject(414);
        return reject(431);
    }
    const std::string_view line = first_line(raw);
    RequestLineCheck check = check_request_line(line);
    switch (check.verdict) {
        case LineVerdict::kEmpty: return {};
        case LineVerdict::kRejected:
            return reject(check.error.code, std::move(check.error.message));
        case LineVerdict::kAccepted: break;
    }
    if (ec == http::error::bad_version) {
        // The line has a well-formed version (the check above passed), but the parser takes
        // only 1.0 and 1.1: another one is refused as unsupported.
        const std::string_view number = check.version_number;
        const std::size_t dot = number.find('.');
        const std::string_view major = without_leading_zeros(number.substr(0, dot));
        const std::string_view minor = without_leading_zeros(number.substr(dot + 1));
        if (major != "1" || (minor != "0" && minor != "1"))
            return reject(505, "Invalid HTTP version (" + std::string(number) + ")");
    }
    if (ec == http::error::bad_method || ec == http::error::bad_target ||
        ec == http::error::bad_version)
        return reject(400, "Bad request syntax (" + latin1_repr(line) + ")");
    return reject(400);
}

}  // namespace

struct RequestReader::Impl {
    Connection& connection;
    http::request_parser<http::buffer_body> parser;
    std::string pending;  // bytes received but not yet taken (by the parser or a body read)
    bool answer_continue = false;  // answer "Expect: 100-continue" at the first body read
    bool continue_due = false;     // ... and this request asked for it
    // A body of announced length is read past the parser, straight into the caller's buffer:
    // what is left of it.
    std::optional<std::uint64_t> length_left;
    char scratch[kReadChunk];

    Impl(Connection& c, std::string received) : connection(c), pending(std::move(received)) {}

    // Answers "Expect: 100-continue" before the first body read, unless the body has begun
    // to arrive anyway.
    void send_continue_if_due();
    std::size_t read_counted(char* dst, std::size_t n);
};

RequestReader::RequestReader(Connection& connection, std::size_t header_limit, std::string received)
    : impl_(std::make_unique<Impl>(connection, std::move(received))) {
    auto& parser = impl_->parser;
    parser.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(header_limit, std::numeric_limits<std::uint32_t>::max())));
    // Bodies are streamed, never held whole: no limit. (The maximum, not boost::none, which
    // some parser versions compare as smaller than any length.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);  // stop after the header block
}

RequestReader::~RequestReader() = default;

void RequestReader::answer_expect_continue() noexcept { impl_->answer_continue = true; }

bool RequestReader::body_complete() const {
    if (impl_->length_left) return *impl_->length_left == 0;
    return impl_->parser.is_header_done() && impl_->parser.is_done();
}

std::string RequestReader::take_leftover() { return std::exchange(impl_->pending, {}); }

HeadOutcome RequestReader::read_head(IncomingRequest& request) {
    return read_head(request, Connection::SteadyClock::now() + impl_->connection.timeout());
}

HeadOutcome RequestReader::read_head(IncomingRequest& request, std::chrono::steady_clock::time_point deadline) {
    Impl& s = *impl_;
    std::size_t used = 0;  // the head stays in `pending` until done, for error replies
    for (;;) {
        if (used < s.pending.size()) {
            boost::beast::error_code ec;
            used +=
                s.parser.put(asio::buffer(s.pending.data() + used, s.pending.size() - used), ec);
            if (s.parser.is_header_done()) break;
            if (ec && ec != http::error::need_more) return judge_parse_error(ec, s.pending);
        }
        std::size_t got = 0;
        try {
            got = s.connection.read_some(s.scratch, sizeof s.scratch, deadline);
        } catch (const ConnectionError&) {
            return {};
        }
        if (got == 0) return {};
        s.pending.append(s.scratch, got);
    }
    s.pending.erase(0, used);

    const auto& head = s.parser.get();
    const unsigned version = head.version();  // 10 or 11: the parser refuses others

    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.version = "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
    for (const auto& field : head) {
        request.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = this;
    if (s.answer_continue && version == 11 && !s.parser.is_done()) {
        if (auto expect = request.headers.get("Expect"); expect && common::text::same_name(*expect, "100-continue"))
            s.continue_due = true;
    }
    if (!s.parser.is_done() && !s.parser.chunked() && s.parser.content_length()) {
        s.length_left = *s.parser.content_length();
    } else {
        s.parser.eager(true);
    }
    return {HeadOutcome::Kind::kRequest, 0, std::nullopt};
}

void RequestReader::Impl::send_continue_if_due() {
    if (!continue_due) return;
    continue_due = false;
    if (pending.empty()) connection.send("HTTP/1.1 100 Continue\r\n\r\n");
}

std::size_t RequestReader::Impl::read_counted(char* dst, std::size_t n) {
    std::uint64_t& left = *length_left;
    if (n == 0 || left == 0) return 0;
    send_continue_if_due();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    std::size_t got = std::min(want, pending.size());
    if (got > 0) {
        std::memcpy(dst, pending.data(), got);
        pending.erase(0, got);
    } else {
        got = connection.read_batch(dst, want, kBodyBatch);
        if (got == 0) throw ConnectionError(EPROTO, "connection closed before the end of the request body");
    }
    left -= got;
    return got;
}

std::size_t RequestReader::read(char* dst, std::size_t n) {
    Impl& s = *impl_;
    if (s.length_left) return s.read_counted(dst, n);
    if (n == 0 || !s.parser.is_header_done() || s.parser.is_done()) return 0;
    auto& body = s.parser.get().body();
    body.data = dst;
    body.size = n;
    struct Unhook {
        http::buffer_body::value_type& body;
        ~Unhook() { body.data = nullptr, body.size = 0; }
    } unhook{body};

    s.send_continue_if_due();
    for (;;) {
        if (!s.pending.empty()) {
            boost::beast::error_code ec;
            const std::size_t used = s.parser.put(asio::buffer(s.pending), ec);
            s.pending.erase(0, used);
            if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
                throw ConnectionError(EPROTO, "malformed request body: " + ec.message());
            const std::size_t got = n - body.size;
            if (got > 0 || s.parser.is_done()) return got;
            if (used > 0) continue;
        }
        const std::size_t got = s.connection.read_some(s.scratch, sizeof s.scratch);
        if (got == 0)
            throw ConnectionError(EPROTO, "connection closed before the end of the request body");
        s.pending.append(s.scratch, got);
    }
}

std::optional<std::uint64_t> RequestReader::content_length() const {
    const auto& parser = impl_->parser;
    if (parser.chunked()) return std::nullopt;
    const auto length = parser.content_length();
    if (!length) return std::nullopt;
    return *length;
}

}  // namespace common::net
