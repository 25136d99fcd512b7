/*
 * Binds a listening socket to a kernel-chosen loopback port and starts `accept_loop` on its own
 * thread; each accepted connection gets a worker thread running `serve`. `serve` reads requests
 * one after another through `Conn` and `read_request`, and takes each answer from `next_reply`:
 * first the scripted queue, then the handler, then a plain "ok". It then writes that answer as its
 * `Mode` says. `mutex_` guards the script, the handler, the recorded requests, the open
 * descriptors and the worker list; the flags and the connection count are atomics. The destructor
 * depends on its order: it ends the acceptor first, then shuts the live connections so that
 * blocked reads return, then joins the workers.
 */
#include "common/http/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace common::http::testing {

namespace {

// Strips spaces and tabs only, from header values after the colon; a value of nothing but blanks
// becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads `errno` at the moment of the call, so a caller that closes a descriptor first must put
// `errno` back, as the constructor and `closed_port` do.
[[noreturn]] void fail_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads from one connection with a buffer of what came after the last request.
class Conn {
public:
    // Does not own the descriptor: `serve` closes it once its loop ends.
    explicit Conn(int fd) : fd_(fd) {}

    // Up to and including the next "\r\n\r\n"; nullopt when the peer closed first.
    std::optional<std::string> head() {
        for (;;) {
            // The head is returned with its blank line, which `read_request` relies on to stop;
            // bytes after it stay in `buf_` for the body or a pipelined next request.
            auto end = buf_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string out = buf_.substr(0, end + 4);
                buf_.erase(0, end + 4);
                return out;
            }
            if (!fill()) return std::nullopt;
        }
    }
    // Returns the line without its CRLF; used for chunk-size lines and trailers, and nullopt if
    // the peer closes before a CRLF.
    std::optional<std::string> line() {
        for (;;) {
            auto end = buf_.find("\r\n");
            if (end != std::string::npos) {
                std::string out = buf_.substr(0, end);
                buf_.erase(0, end + 2);
                return out;
            }
            if (!fill()) return std::nullopt;
        }
    }
    // Blocks until `n` bytes are buffered; a 3-byte chunk is read as `exactly(5)` so that its
    // trailing CRLF is consumed too.
    std::optional<std::string> exactly(std::size_t n) {
        while (buf_.size() < n)
            if (!fill()) return std::nullopt;
        std::string out = buf_.substr(0, n);
        buf_.erase(0, n);
        return out;
    }
    // Loops over partial writes; `MSG_NOSIGNAL` turns a write to a closed peer into an error
    // return instead of a SIGPIPE, and any failure gives false.
    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Waits until the peer closes (or the server shuts the socket down).
    void wait_for_close() {
        // Whatever arrives is thrown away; a `shutdown` from the destructor makes `recv` return 0
        // and ends the wait.
        char scratch[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
            if (n == 0 || (n < 0 && errno != EINTR)) return;
        }
    }

private:
    // One `recv` of up to 64 KiB per call, retried only on EINTR; end of stream or an error gives
    // false, which the readers turn into nullopt.
    bool fill() {
        char chunk[64 * 1024];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buf_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    int fd_;
    std::string buf_;
};

// The request line is split at its first and last space, so "PUT /big HTTP/1.1" gives method "PUT"
// and target "/big".
std::optional<Recorded> read_request(Conn& conn, bool body_unread) {
    auto head = conn.head();
    if (!head) return std::nullopt;
    Recorded r;
    std::string_view text(*head);
    auto eol = text.find("\r\n");
    std::string_view request_line = text.substr(0, eol);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    r.method = std::string(request_line.substr(0, sp1));
    r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    text.remove_prefix(eol + 2);
    while (!text.empty()) {
        eol = text.find("\r\n");
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 2);
        // The empty line left by the head's closing CRLF pair ends the header loop.
        if (line.empty()) break;
        auto colon = line.find(':');
        r.headers.push_back(Header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    }
    // In the unread mode the body stays on the socket and the head alone is recorded.
    if (body_unread) return r;
    if (const auto* te = r.header("Transfer-Encoding"); te && *te == "chunked") {
        for (;;) {
            auto size_line = conn.line();
            if (!size_line) return std::nullopt;
            // Chunk sizes are hexadecimal, for example "3e8" is 1000; `stoul` stops at the first
            // character that is not a digit.
            const std::size_t size = std::stoul(*size_line, nullptr, 16);
            // The zero chunk ends the body; trailer lines are read up to the blank line and
            // dropped.
            if (size == 0) {
                while (auto trailer = conn.line())
                    if (trailer->empty()) break;
                break;
            }
            auto piece = conn.exactly(size + 2);
            if (!piece) return std::nullopt;
            r.body.append(*piece, 0, size);
        }
    } else if (const auto* length = r.header("Content-Length")) {
        auto body = conn.exactly(std::stoul(*length));
        if (!body) return std::nullopt;
        r.body = std::move(*body);
    }
    return r;
}

// The reason phrase is always "Scripted". A length is added only if the reply does not set
// Content-Length itself, so a test can announce a length that does not match the body. The chunked
// mode always adds Transfer-Encoding.
std::string head_of(const Reply& reply, bool chunked, std::size_t length) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const Header& h : reply.headers) out += h.name + ": " + h.value + "\r\n";
    const bool has_length = has_header(reply.headers, "Content-Length");
    if (chunked) out += "Transfer-Encoding: chunked\r\n";
    else if (!has_length) out += "Content-Length: " + std::to_string(length) + "\r\n";
    return out + "\r\n";
}

// Lowercase without leading zeros, and the do-while makes 0 give "0" rather than an empty string;
// 1000 gives "3e8".
std::string hex(std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 16]);
        n /= 16;
    } while (n);
    return out;
}

}  // namespace

const std::string* Recorded::header(std::string_view name) const { return first_header(headers, name); }

// Names are compared with `same_name`, so a test can check that a header went out exactly once.
int Recorded::count(std::string_view name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(),
                                          [&](const Header& h) { return same_name(h.name, name); }));
}

// The proxy variables are unset for the whole process.
TestServer::TestServer() {
    // Requests to this server never go through a proxy named by the environment.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) fail_errno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which `getsockname` then reads back into `addr`.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // `close` may overwrite `errno`, so the bind or listen error is saved and restored before
        // it is reported.
        const int err = errno;
        ::close(listen_fd_);
        errno = err;
        fail_errno("listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // The acceptor starts last, once `port_` and `listen_fd_` are set.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Shutting down the listening socket makes the blocked `accept4` fail, so the acceptor exits
// before the worker list is touched.
TestServer::~TestServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    // The workers are swapped out under the lock but joined without it, because each worker takes
    // `mutex_` at its end to close and unlist its descriptor.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_fd_);
}

std::string TestServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void TestServer::push(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void TestServer::set_handler(std::function<Reply(const Recorded&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<Recorded> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Every request is recorded before its answer is chosen, so `requests()` also shows requests that
// are never answered.
Reply TestServer::next_reply(const Recorded& request) {
    std::function<Reply(const Recorded&)> handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!script_.empty()) {
            Reply reply = std::move(script_.front());
            script_.pop_front();
            return reply;
        }
        handler = handler_;
    }
    // The handler runs outside the lock, so it may call `push` or `requests` without deadlocking.
    if (handler) return handler(request);
    Reply plain;
    plain.body = "ok";
    return plain;
}

void TestServer::accept_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted or aborted accepts are retried; any other error, such as the
            // destructor's shutdown, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        std::lock_guard lock(mutex_);
        // Checked under the same mutex as the worker list, so a connection accepted while stopping
        // is closed instead of served.
        if (stopping_) {
            ::close(fd);
            return;
        }
        const int one = 1;  // replies go out in several writes: no waiting for acknowledgements
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Connections are numbered from 1, and the same counter answers `connections()`.
        const int connection = ++accepted_;
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void TestServer::serve(int fd, int connection) {
    Conn conn(fd);
    for (;;) {
        // The flag is read again for each request, so `stop_reading_bodies` also affects a
        // connection that is already open.
        const bool unread = bodies_unread_.load();
        auto request = read_request(conn, unread);
        if (!request) break;
        request->connection = connection;
        // Recorded directly rather than through `next_reply`, so no scripted reply is used up by a
        // request that is never answered.
        if (unread) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            conn.wait_for_close();
            break;
        }
        const Reply reply = next_reply(*request);
        const bool head = request->method == "HEAD";

        // The interim reply goes out before any mode is applied, even before a stall.
        if (reply.interim_continue && !conn.send("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n")) break;
        // The request is recorded and its scripted reply used up, but nothing is sent until the
        // client closes.
        if (reply.mode == Reply::Mode::Stall) {
            conn.wait_for_close();
            break;
        }
        const bool chunked = reply.mode == Reply::Mode::Chunked;
        if (reply.mode == Reply::Mode::DropMidHead) {
            const std::string whole = head_of(reply, chunked, reply.body.size());
            // The second CRLF ends the first header line: "HTTP/1.1 200 Scripted\r\nA: b\r\n..."
            // is cut after "A: b\r\n". If the reply has no headers of its own, that first header
            // is the added length or encoding.
            const auto first_header_end = whole.find("\r\n", whole.find("\r\n") + 2);
            conn.send(std::string_view(whole).substr(0, first_header_end + 2));
            break;
        }
        if (!conn.send(head_of(reply, chunked, reply.body.size()))) break;
        // A HEAD reply carries the full body's length but no body, and the connection stays open
        // for the next request.
        if (head) continue;

        const std::string_view body(reply.body);
        // Half is rounded down: a 100000-byte body sends 50000 of an announced 100000.
        if (reply.mode == Reply::Mode::DropMidBody) {
            conn.send(body.substr(0, body.size() / 2));
            break;
        }
        if (reply.mode == Reply::Mode::StallMidBody) {
            conn.send(body.substr(0, body.size() / 2));
            conn.wait_for_close();
            break;
        }
        // `stopping_` is checked before each piece, so the destructor does not wait out a long
        // drip; 400000 bytes in pieces of 1000 with 20 ms pauses would take about 8 seconds.
        if (reply.mode == Reply::Mode::Drip) {
            bool sent = true;
            for (std::size_t at = 0; sent && at < body.size(); at += reply.chunk) {
                if (at > 0) std::this_thread::sleep_for(reply.pause);
                sent = !stopping_ && conn.send(body.substr(at, reply.chunk));
            }
            if (!sent) break;
        } else if (chunked) {
            std::string out;
            for (std::size_t at = 0; at < body.size(); at += reply.chunk) {
                auto piece = body.substr(at, reply.chunk);
                out += hex(piece.size()) + "\r\n";
                out += piece;
                out += "\r\n";
            }
            out += "0\r\n";
            for (const Header& t : reply.trailers) out += t.name + ": " + t.value + "\r\n";
            out += "\r\n";
            if (!conn.send(out)) break;
        } else if (!conn.send(body)) {
            break;
        }
        // Keep-alive is the default: the loop ends only when the reply or the request says
        // "Connection: close".
        const auto* asked = request->header("Connection");
        const bool told = std::any_of(reply.headers.begin(), reply.headers.end(), [](const Header& h) {
            return same_name(h.name, "Connection") && same_name(h.value, "close");
        });
        if (told || (asked && same_name(*asked, "close"))) break;
    }
    // The descriptor is closed and unlisted under the lock, so the destructor never shuts down a
    // descriptor number that has already been closed here.
    std::lock_guard lock(mutex_);
    ::close(fd);
    std::erase(open_fds_, fd);
}

// The port is bound without listening and then closed, so at return nothing listens on it.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail_errno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail_errno("bind on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace common::http::testing
