#pragma once
// One logged-in FTP session on one control connection (plain FTP, passive data
// connections), for the length of one operation. Every wait, connecting included, is bounded
// by the session's time-out. Data connections always go to the address of the control
// connection's peer, whatever address a passive reply names.
//
// Failures throw SessionFailure carrying an FtpError; the operations of ftp_client.h turn them into
// results. A stop token given at the start ends any wait of the session (connecting, a reply,
// a data block either way) within about 0.1 s (common::Cancelled, FtpError::Kind::Cancelled).
// Blocks the calling thread: call it with the GIL released. One thread at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/net/connection.h"
#include "crosslink/bridge/ftp/ftp_error.h"
#include "crosslink/bridge/ftp/protocol.h"

namespace crosslink::ftp {

class SessionFailure : public std::runtime_error {
public:
    explicit SessionFailure(FtpError error) : std::runtime_error(error.message), error_(std::move(error)) {}
    const FtpError& error() const noexcept { return error_; }

private:
    FtpError error_;
};

// Where to log in and as whom.
struct Login {
    std::string host;
    std::uint16_t port = 21;
    std::string user;
    std::string password;
};

// A bound on a whole session: no wait goes past `at`; one that would have ends the session's
// step with a Timeout failure whose message is `message`.
struct SessionDeadline {
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    std::string message{};
};

class Session {
public:
    static constexpr std::chrono::seconds kTimeout{15};
    static constexpr std::size_t kMaxLine = 8192;

    using Deadline = SessionDeadline;

    // Connects, reads the greeting and logs in (USER, PASS). An anonymous login with an empty
    // password sends "anonymous@".
    static Session open(const Login& login, std::chrono::milliseconds timeout = kTimeout, Deadline deadline = {},
                        std::stop_token stop = {});

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;
    ~Session() = default;

    // Sends one command and returns the reply when it is a 1xx, 2xx or 3xx one; a 4xx or 5xx
    // reply throws it (Temporary, Permanent), anything else is a Protocol failure.
    std::string command(std::string_view verb, std::string_view argument = {});
    // command() that wants a 2xx reply; another one throws Unexpected.
    std::string command_done(std::string_view verb, std::string_view argument = {});

    // LIST in ASCII type: each line of the listing as it arrives, line end removed and checked
    // to be UTF-8, goes to `line` (the text lives until the call returns).
    void list(const std::function<void(std::string_view)>& line);
    // STOR `name` in image type, the bytes read from `fd` to its end (`path` names the file in
    // errors).
    void store(std::string_view name, int fd, const std::string& path);
    // RETR `path` in image type; each block as it arrives goes to `write`.
    void retrieve(std::string_view path, const std::function<void(std::string_view)>& write);

    // QUIT, then the connection closed; errors are ignored. A control connection that has
    // failed or timed out is closed without QUIT.
    void quit();

private:
    Session(common::net::Connection control, std::string peer, std::chrono::milliseconds timeout, Deadline deadline,
            std::stop_token stop);

    // Where the next wait for data ends: the time-out from now, or the deadline if sooner.
    std::chrono::steady_clock::time_point wait_end() const;
    // Reads from `from` until wait_end(); the deadline passed fails with its own message.
    std::size_t read_from(common::net::Connection& from, char* buf, std::size_t size);

    void send(std::string_view verb, std::string_view argument);
    std::string read_reply();
    std::string read_line();
    // The 2xx reply that ends a transfer; another one throws Unexpected.
    void read_done();
    // A data connection for `verb argument`: passive address asked, connected, command sent,
    // its 1xx reply read.
    common::net::Connection open_data(std::string_view verb, std::string_view argument);

    std::optional<common::net::Connection> control_;
    std::string peer_;
    std::chrono::milliseconds timeout_;
    Deadline deadline_;
    std::stop_token stop_;
    LineSplitter lines_{kMaxLine};
    bool broken_ = false;  // the control connection failed or timed out
};

// The FtpError of the exception being handled when it is one of a session's failures (a SessionFailure,
// a socket, file or protocol error); anything else is thrown on.
FtpError current_error();

// Runs `work`, turning a session's failures into the FtpError of the result.
template <class T, class Work>
FtpResult<T> guarded(Work&& work) {
    try {
        if constexpr (std::is_void_v<T>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (...) {
        return common::fail(current_error());
    }
}

}  // namespace crosslink::ftp
