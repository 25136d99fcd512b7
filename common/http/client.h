#pragma once
// The project's HTTP client over libcurl: every network call of the engines goes through it.
//
//   common::http::Client client;
//   Request req{.method = "PUT", .url = upload_url, .headers = {{"Content-Range", range}}};
//   req.body = FileRegion{fd, offset, length, path};
//   auto r = client.perform(req);
//   if (!r) report(r.error().kind, r.error().message);     // Network, Timeout, Refused, Aborted
//   else if (r->status / 100 != 2) ...                      // HTTP statuses are not errors here
//
// A Client keeps one libcurl easy handle, so consecutive requests to the same server reuse
// the open connection. It serves one thread at a time; use ClientPool to share among threads.
// After a failed transfer the client starts afresh (a new handle, no open connection), so one
// failure never spoils its later requests; no libcurl option error escapes as an exception.
// A GET whose reply has a Content-Length libcurl cannot read (an empty one) is sent once more
// with "Connection: close" and read to that close; the header reaches the caller as it came.
#include <memory>

#include "common/http/message.h"

namespace common::http {

class Client {
public:
    Client();
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    // The whole response body in memory.
    Result<Response> perform(const Request& request);

    // The body handed to `sink` piece by piece (the returned Response has an empty body but
    // counts the bytes in `received`). For a GET that follows redirects, the sink sees only
    // the final response. An exception thrown by the sink, or an OsError from reading an
    // upload file, stops the transfer and is rethrown here, on the caller's thread.
    Result<Response> perform(const Request& request, Sink& sink);

private:
    Result<Response> run(const Request& request, Sink* sink);
    void renew();  // a fresh easy handle in place of the current one

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace common::http
