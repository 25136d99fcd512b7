#pragma once
// Reads one request from a connection through the HTTP parser: the head first (request line
// and header fields), then, on demand, the body, decoded from Content-Length or chunked
// framing. Only the bytes asked for are held in memory.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/net/request.h"

namespace common::net {

class Connection;

struct HeadOutcome {
    enum class Kind {
        kRequest,  // the head is complete and valid; the request has been filled in
        kClose,    // nothing usable came (no bytes, end of stream, time-out): close, no reply
        kReject,   // malformed: answer with send_error(code, message)
    };
    Kind kind = Kind::kClose;
    int code = 0;
    std::optional<std::string> message;
};

class RequestReader : public BodyReader {
public:
    // `received`: bytes already read from the connection that belong to this request (what
    // followed the previous request on a connection kept open).
    RequestReader(Connection& connection, std::size_t header_limit, std::string received = {});
    ~RequestReader() override;

    // Makes the first read() of the body answer a request's "Expect: 100-continue" with an
    // interim "HTTP/1.1 100 Continue" reply, so that such a client sends its body at once.
    // Call before read_head().
    void answer_expect_continue() noexcept;

    // Reads until the header block is complete; all of it must arrive within the
    // connection's time-out (or by `deadline`). Fills method, target, version and headers of
    // `request`.
    HeadOutcome read_head(IncomingRequest& request);
    HeadOutcome read_head(IncomingRequest& request, std::chrono::steady_clock::time_point deadline);

    std::size_t read(char* dst, std::size_t n) override;
    std::optional<std::uint64_t> content_length() const override;

    // Whether the body has been read to its end (true for a request without one).
    bool body_complete() const;
    // The bytes received beyond the end of this request: the start of the next one.
    std::string take_leftover();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace common::net
