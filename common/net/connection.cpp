#include "common/net/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "common/net/connection_error.h"
#include "common/stop.h"

namespace common::net {

namespace {

// The longest wait between two looks at a stop token that may stop.
constexpr long long kStopSliceMillis = 100;
// How long read_batch() waits for its batch before it takes what has come.
constexpr std::chrono::milliseconds kBatchWait{10};

}  // namespace

Connection::Connection(UniqueFd fd, std::chrono::milliseconds timeout, std::stop_token stop)
    : fd_(std::move(fd)), timeout_(timeout), stop_(std::move(stop)) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout_.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeout_.count() % 1000 * 1000);
    // A peer that stops reading makes send() fail with EAGAIN after the time-out.
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::size_t Connection::read_some(char* dst, std::size_t n) {
    return read_some(dst, n, SteadyClock::now() + timeout_);
}

void Connection::wait_for(short events, SteadyClock::time_point deadline) {
    if (!wait_until(events, deadline)) throw ConnectionError::timed_out();
}

bool Connection::wait_until(short events, SteadyClock::time_point deadline) {
    const bool stoppable = stop_.stop_possible();
    for (;;) {
        throw_if_stopped(stop_);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        long long wait = left <= 0 ? 0 : std::min<long long>(left, INT_MAX);
        if (stoppable) wait = std::min(wait, kStopSliceMillis);
        pollfd p{fd_.get(), events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw ConnectionError::from_errno(errno);
        }
        if (ready > 0) return true;
        if (left <= wait) return false;
    }
}

void Connection::wake_at(std::size_t bytes) {
    if (bytes == wake_at_) return;
    const int value = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    // Without it (never the case on Linux) every wait wakes at the first byte, as before.
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0) wake_at_ = bytes;
}

std::size_t Connection::read_some(char* dst, std::size_t n, SteadyClock::time_point deadline) {
    return read_waking_at(dst, n, 1, deadline);
}

std::size_t Connection::read_batch(char* dst, std::size_t n, std::size_t batch) {
    return read_waking_at(dst, n, batch, SteadyClock::now() + timeout_);
}

std::size_t Connection::read_waking_at(char* dst, std::size_t n, std::size_t batch, SteadyClock::time_point deadline) {
    // A read never waits for more than it takes: the bytes after it may never come.
    bool batching = std::min(batch, n) > 1;
    for (;;) {
        throw_if_stopped(stop_);
        // What is already there is taken at once, even below the batch (a non-blocking read
        // does not wait for the low-water mark); the wait, with its looks at the stop, comes
        // only when nothing is.
        const ssize_t got = ::recv(fd_.get(), dst, n, MSG_DONTWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw ConnectionError::from_errno(errno);
        if (batching) {
            wake_at(std::min(batch, n));
            // Past the short wait, what has come is taken and the next wait is for any byte.
            batching = wait_until(POLLIN, std::min(deadline, SteadyClock::now() + kBatchWait));
            continue;
        }
        wake_at(1);
        wait_for(POLLIN, deadline);
    }
}

void Connection::send(std::string_view data) {
    // Without a stop, a blocked send waits in the kernel (SO_SNDTIMEO); with one, the wait for
    // room is ours, so that a stop can end it.
    // Room in the socket's buffer is used at once; the wait comes only when there is none.
    const bool stoppable = stop_.stop_possible();
    while (!data.empty()) {
        if (stoppable) throw_if_stopped(stop_);
        const ssize_t sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | (stoppable ? MSG_DONTWAIT : 0));
        if (sent < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && stoppable) {
                wait_for(POLLOUT, SteadyClock::now() + timeout_);
                continue;
            }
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
