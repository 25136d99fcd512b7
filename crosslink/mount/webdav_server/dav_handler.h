#pragma once
// The request operations of the local WebDAV server (class 1) over the OneDrive engine:
// OPTIONS, PROPFIND, PROPPATCH, GET, HEAD, PUT, MKCOL, DELETE, MOVE and COPY. Any other method
// is answered 501.
//
// Before anything else, every request must come from a process of the user who runs the
// server (the peer socket's owner in the kernel's TCP table), carry no Host header or one
// naming the loopback host, and carry no Origin header (a web page in the user's browser):
// anything else gets 403 and reaches no engine call. No CORS header is ever sent.
//
// Signed out, or the drive unreachable: 503 with the Turkish reason as a text body, and one
// line on the standard error stream each time the drive becomes unavailable.
//
// File bytes are never stored locally: GET streams the drive's download address (a single
// Range answered 206), PUT streams the request body into the engine's upload. Only a chunked
// PUT body larger than one request can carry is held in an unnamed temporary file (the drive
// needs the size before the first chunk), which leaves nothing behind whatever ends the
// process.
//
// Threads: handle() runs on the connections' threads, several at once; the handler keeps no
// state between requests apart from the availability flag of the console line and its stop.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "common/http/client_pool.h"
#include "common/net/http_server.h"
#include "crosslink/engine/drive_engine.h"
#include "crosslink/mount/webdav_server/drive_path.h"

namespace crosslink::mount {

class DavHandler : public common::net::Handler {
public:
    // The owner of a connection's peer socket; none when unknown.
    using PeerOwner = std::function<std::optional<uid_t>(std::uint16_t peer_port)>;

    // `port`: the server's own port; `owner`: the only user whose connections are served;
    // `peer_owner`: the kernel table lookup by default.
    DavHandler(std::shared_ptr<DriveEngine> engine, std::uint16_t port, uid_t owner, PeerOwner peer_owner = {});

    // Every method: the checks come first, then 501 for the ones without an operation.
    bool supports(std::string_view method) const override;
    void handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) override;
    // Reported on the standard error stream; serving goes on.
    void on_error(const std::string& message) override;

    // Whether a connection from this peer may be served at all (its owner is the user).
    bool peer_allowed(std::uint16_t peer_port) const;

    // Stops every engine call and drive transfer in progress, and every later one, as the
    // server stops: they end as cancelled, answered 503 if their client is still there.
    // From any thread.
    void stop();

private:
    using Request = common::net::IncomingRequest;
    using Response = common::net::ResponseWriter;

    void options(Response& response);
    void propfind(Request& request, Response& response, const DrivePath& path);
    void proppatch(Request& request, Response& response, const DrivePath& path);
    void get(Request& request, Response& response, const DrivePath& path, bool head);
    void index(Response& response, bool head);
    void put(Request& request, Response& response, const DrivePath& path);
    void mkcol(Request& request, Response& response, const DrivePath& path);
    void remove(Response& response, const DrivePath& path);
    void transfer(Request& request, Response& response, const DrivePath& path, bool copy);

    // The item at `path`: false when a reply (503) has been sent instead.
    bool look_up(Response& response, const std::string& path, std::optional<DriveEntry>& out);
    // The reply to an engine failure: 503 when the drive cannot be reached, else the
    // drive's refusal (409 for a name taken, 403 otherwise), the reason as text.
    void failure(Response& response, const std::string& message);
    void unavailable(Response& response, const std::string& reason);
    void available();

    std::shared_ptr<DriveEngine> engine_;
    std::uint16_t port_;
    uid_t owner_;
    PeerOwner peer_owner_;
    common::http::ClientPool http_;
    std::atomic<bool> unavailable_{false};
    std::stop_source stopping_;
};

}  // namespace crosslink::mount
