#pragma once
// Reads one request from a connection through the HTTP parser: the head first (request line
// and header fields), then, on demand, the body, decoded from Content-Length or chunked
// framing. Only the bytes asked for are held in memory.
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
    RequestReader(Connection& connection, std::size_t header_limit);
    ~RequestReader() override;

    // Reads until the header block is complete; all of it must arrive within the
    // connection's time-out. Fills method, target, version and headers of `request`.
    HeadOutcome read_head(IncomingRequest& request);

    std::size_t read(char* dst, std::size_t n) override;
    std::optional<std::uint64_t> content_length() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace common::net
