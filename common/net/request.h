#pragma once
// What a handler gets of one HTTP request: the request line, the header fields in the order
// received, the peer, and the body as a stream that has not been read yet.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/header.h"

namespace common::net {

// Header fields in arrival order; names are looked up without regard to ASCII case.
class Headers {
public:
    void add(std::string name, std::string value);

    // The value of the first field named `name`, if any.
    std::optional<std::string_view> get(std::string_view name) const;
    std::string get(std::string_view name, std::string_view fallback) const;

    const std::vector<http::Header>& fields() const noexcept { return fields_; }
    auto begin() const noexcept { return fields_.begin(); }
    auto end() const noexcept { return fields_.end(); }
    std::size_t size() const noexcept { return fields_.size(); }

private:
    std::vector<http::Header> fields_;
};

// The request body, positioned after the header block. Content-Length and chunked bodies
// are both delivered decoded; a request with neither has an empty body.
class BodyReader {
public:
    virtual ~BodyReader() = default;

    // Reads up to `n` body bytes into `dst`: bytes already received first, then from the
    // connection, each wait bounded by the server's read time-out. Returns 0 only at the
    // end of the body. Throws ConnectionError when the wait times out, the connection
    // fails, or the body ends before its announced end or is malformed.
    virtual std::size_t read(char* dst, std::size_t n) = 0;

    // The announced Content-Length; none for a chunked body or a request without a body.
    virtual std::optional<std::uint64_t> content_length() const = 0;
};

struct IncomingRequest {
    std::string method;   // as received, case kept ("GET", "PROPFIND")
    std::string target;   // the raw request target: still percent-encoded, query included
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    Headers headers;
    std::string peer_address;  // "127.0.0.1"
    std::uint16_t peer_port = 0;
    BodyReader* body = nullptr;  // never null in a request given to a handler
};

}  // namespace common::net
