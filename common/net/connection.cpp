#include "common/net/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/net/connection_error.h"

namespace common::net {

Connection::Connection(UniqueFd fd, std::chrono::milliseconds timeout)
    : fd_(std::move(fd)), timeout_(timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout_.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeout_.count() % 1000 * 1000);
    // A peer that stops reading makes send() fail with EAGAIN after the time-out.
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::size_t Connection::read_some(char* dst, std::size_t n) {
    return read_some(dst, n, SteadyClock::now() + timeout_);
}

std::size_t Connection::read_some(char* dst, std::size_t n, SteadyClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p{fd_.get(), POLLIN, 0};
        const int ready =
            ::poll(&p, 1, left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw ConnectionError::from_errno(errno);
        }
        if (ready == 0) throw ConnectionError::timed_out();
        const ssize_t got = ::recv(fd_.get(), dst, n, MSG_DONTWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        throw ConnectionError::from_errno(errno);
    }
}

void Connection::send(std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) throw ConnectionError::timed_out();
            throw ConnectionError::from_errno(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Connection::finish() noexcept {
    if (!fd_) return;
    ::shutdown(fd_.get(), SHUT_WR);
    char scrap[16384];
    for (int i = 0; i < 64; ++i) {
        const ssize_t got = ::recv(fd_.get(), scrap, sizeof scrap, MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
    }
    fd_.reset();
}

}  // namespace common::net
