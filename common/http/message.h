#pragma once
// What goes into and comes out of one HTTP exchange: request, response, sinks.
// The header type and its helpers are in common/http/header.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/http/header.h"
#include "common/result.h"

namespace common::http {

// A part of an open file sent as the body, read with pread() piece by piece: memory stays
// flat whatever the length. The descriptor stays the caller's; `path` only names the file
// in errors.
struct FileRegion {
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::string path{};
};

// A body of known length whose bytes are made while it is sent (a stream being relayed):
// `read` fills `dst` with up to `n` bytes from `offset` and returns how many, at least one
// (it may wait for them), or throws, which ends the request and leaves perform() with that
// exception. The offsets run on from 0; they start again from 0 when the request is sent again
// on a fresh connection, so the maker keeps the bytes until perform() returns.
struct StreamedBody {
    std::int64_t length = 0;
    std::function<std::size_t(char* dst, std::size_t n, std::int64_t offset)> read{};
};

// The body of a request: none, bytes owned by the request, bytes the caller keeps alive
// until perform() returns, a file region, or bytes made as they are sent.
using Body = std::variant<std::monostate, std::string, std::string_view, FileRegion, StreamedBody>;

struct Request {
    std::string method = "GET";  // any token: GET, PUT, POST, PATCH, DELETE, PROPFIND, MKCOL...
    std::string url{};              // http or https only
    std::vector<Header> headers{};  // sent in this order after libcurl's own (Host, Accept)
    Body body{};                    // a body (even empty) sends Content-Length; none sends nothing
    // Seconds to set up the connection; <= 0 leaves libcurl's default (300 s).
    double connect_timeout = 30.0;
    // Seconds without a byte moving either way before the transfer is abandoned (rounded up
    // to whole seconds); <= 0 waits for ever. The whole transfer is never bounded. libcurl
    // averages the speed over the last few seconds, so after a burst of data the stop can
    // come up to about 5 s later than this.
    double read_timeout = 60.0;
    // Seconds for the whole exchange, the reply's last byte included; <= 0: no bound. Only for
    // exchanges that must end whatever the peer does (a listing a server could drip for ever);
    // never for file transfers, whose length has no bound. Past it: Error::Kind::Timeout.
    double total_timeout = 0.0;
    // GET only: follow 301/302/303/307/308 up to 10 hops, to http/https addresses only,
    // dropping the Authorization header on every hop. Other methods get the 3xx reply.
    bool follow_redirects = false;
    // Any method (where follow_redirects does not apply): follow 301/302/307/308 replies that
    // stay on the request's origin (scheme, host and port) up to 10 hops, sending the same
    // request again there, its headers (credentials included) and body with it, as a server
    // asks that moves a folder's address to the one with a trailing "/". A redirect to another
    // origin, or a 303, is handed back as the reply.
    bool follow_same_origin = false;
    // When set, the reply's body is read into this string's memory (emptied first, and left
    // empty): for callers that make many requests of about one size and keep the memory of
    // one reply's body for the next.
    std::string* body_buffer = nullptr;
    // Once a stop is requested the exchange ends within about 0.2 s, between two blocks
    // received or sent or during a wait for the peer, and perform() returns
    // Error::Kind::Cancelled ("İptal edildi."); a request whose stop came before it is not
    // sent at all. The default token never stops.
    std::stop_token stop{};
};

struct Response {
    long status = 0;
    std::vector<Header> headers;  // of the final response only, in the order received
    std::string body;             // empty when the body went to a Sink
    std::string url;              // where the final response came from
    std::int64_t received = 0;    // body bytes of the final response (in `body` or given to the sink)

    // The value of the last header of that name (ASCII case-insensitive), or nullptr.
    const std::string* header(std::string_view name) const;
};

// A failed exchange is a common::Error of one of these kinds:
//   Kind::Network  could not connect, connection lost, TLS failure, malformed reply...
//   Kind::Timeout  connection set-up or a wait for data took longer than allowed
//   Kind::Refused  the request was not sent: bad header, method or address, redirect not allowed
//   Kind::Aborted  stopped on this side: the sink asked to stop, or the upload file ran short
//   Kind::Cancelled  the request's stop token asked to stop (see Request::stop)

// Receives a response as it arrives. Called on the thread that called perform(). Both
// methods may throw: the transfer stops and the exception is rethrown by perform().
struct Sink {
    virtual ~Sink() = default;
    // Once, with the status and headers of the final response, before any data.
    virtual void on_headers(long status, const std::vector<Header>& headers) = 0;
    // Each piece of the body, in order. Returning false stops the transfer: perform()
    // then returns Error::Kind::Aborted.
    virtual bool on_data(std::string_view piece) = 0;
};

}  // namespace common::http
