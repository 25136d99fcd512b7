#pragma once
// A failure on an accepted connection while a request is read or its reply written: the
// peer went away (EPIPE, ECONNRESET), a wait for data timed out (ETIMEDOUT, text
// "timed out"), or the request body ended before its announced end (EPROTO).
#include <stdexcept>
#include <string>

namespace common::net {

class ConnectionError : public std::runtime_error {
public:
    ConnectionError(int err, const std::string& text) : std::runtime_error(text), err_(err) {}

    // An errno failure, worded as the interpreter words it: "[Errno 32] Broken pipe".
    static ConnectionError from_errno(int err);
    static ConnectionError timed_out();

    int error_number() const noexcept { return err_; }

private:
    int err_;
};

}  // namespace common::net
