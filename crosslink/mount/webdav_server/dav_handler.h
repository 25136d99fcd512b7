#pragma once
// The request operations of the local WebDAV server: OPTIONS, PROPFIND, GET and PUT over the
// OneDrive engine. Every other method gets the server's own 501 reply.
//
// Before any operation runs, a request must come from a process of the user who runs the
// server (the peer socket's owner in the kernel's TCP table) and carry no Host header or one
// naming the loopback host; anything else gets 403 and reaches no engine call.
//
// GET and PUT go through a temporary folder of their own, removed when the request ends
// whatever happens; file bytes are streamed in pieces, never held whole.
#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "common/net/http_server.h"
#include "crosslink/engine/drive_engine.h"

namespace crosslink::mount {

class DavHandler : public common::net::Handler {
public:
    // `port`: the server's own port; `owner`: the only user whose connections are served.
    DavHandler(std::shared_ptr<DriveEngine> engine, std::uint16_t port, uid_t owner);

    bool supports(std::string_view method) const override;
    void handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) override;
    // Reported on the standard error stream; serving goes on.
    void on_error(const std::string& message) override;

private:
    bool allowed(const common::net::IncomingRequest& request) const;
    void options(common::net::ResponseWriter& response);
    void propfind(common::net::IncomingRequest& request, common::net::ResponseWriter& response);
    void get(common::net::IncomingRequest& request, common::net::ResponseWriter& response);
    void put(common::net::IncomingRequest& request, common::net::ResponseWriter& response);

    std::shared_ptr<DriveEngine> engine_;
    std::uint16_t port_;
    uid_t owner_;
};

}  // namespace crosslink::mount
