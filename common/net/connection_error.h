#pragma once
// A failure of a connection: it could not be made, the peer went away (EPIPE, ECONNRESET), a
// wait for data timed out (ETIMEDOUT), or a request body ended before its announced end
// (EPROTO). The text is Turkish (common::errno_text).
#include <stdexcept>
#include <string>

namespace common::net {

class ConnectionError : public std::runtime_error {
public:
    ConnectionError(int err, const std::string& text) : std::runtime_error(text), err_(err) {}

    // An errno failure: "bağlantı koptu" for EPIPE.
    static ConnectionError from_errno(int err);
    static ConnectionError timed_out();

    int error_number() const noexcept { return err_; }

private:
    int err_;
};

}  // namespace common::net
