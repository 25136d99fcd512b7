#pragma once
// One TCP connection: reads that wait at most a time-out, whole sends that never raise
// SIGPIPE, and the closing sequence of a one-request connection. With a stop token that can
// stop, every wait (for data to read or for room to send) also ends within about 0.1 s of a
// stop request by throwing common::Cancelled.
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string_view>

#include "common/net/response_writer.h"
#include "common/fs/unique_fd.h"

namespace common::net {

class Connection : public ByteSink {
public:
    using SteadyClock = std::chrono::steady_clock;

    // `timeout` bounds each wait for data and each blocked send.
    Connection(UniqueFd fd, std::chrono::milliseconds timeout, std::stop_token stop = {});

    // Reads up to `n` bytes; 0 when the peer has finished sending. Waits until `deadline` at
    // most. Throws ConnectionError (timed out, reset, ...).
    std::size_t read_some(char* dst, std::size_t n, SteadyClock::time_point deadline);
    // The same, waiting at most the connection's time-out.
    std::size_t read_some(char* dst, std::size_t n);
    // Like read_some() with the connection's time-out, for a long stream: a wait for data
    // wakes only once `batch` bytes (at most `n`) are there, or after a few milliseconds with
    // whatever has come, so that a peer sending small segments fast is read in a few large
    // reads instead of one wake-up per segment; a slow peer is read as before, a little later.
    std::size_t read_batch(char* dst, std::size_t n, std::size_t batch);

    // Sends all of `data` (MSG_NOSIGNAL); throws ConnectionError (common::Cancelled on a stop).
    void send(std::string_view data) override;

    // Ends the connection: sends FIN, discards whatever the peer has already sent (so that
    // unread request bytes do not turn the close into a reset that could destroy the reply
    // in flight), then closes the socket.
    void finish() noexcept;

    std::chrono::milliseconds timeout() const noexcept { return timeout_; }

private:
    // Waits until `events` are ready on the socket; throws on the deadline or a stop.
    void wait_for(short events, SteadyClock::time_point deadline);
    // The same, returning false at the deadline instead of throwing.
    bool wait_until(short events, SteadyClock::time_point deadline);
    // Reads up to `n` bytes, a wait for data waking once `batch` of them are there (see
    // read_batch(); 1: at the first byte), until `deadline` at most.
    std::size_t read_waking_at(char* dst, std::size_t n, std::size_t batch, SteadyClock::time_point deadline);
    // How many bytes must be there before a wait for data wakes (SO_RCVLOWAT); set on the
    // socket only when it changes.
    void wake_at(std::size_t bytes);

    UniqueFd fd_;
    std::chrono::milliseconds timeout_;
    std::stop_token stop_;
    std::size_t wake_at_ = 1;
};

}  // namespace common::net
