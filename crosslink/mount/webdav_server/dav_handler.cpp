#include "crosslink/mount/webdav_server/dav_handler.h"

#include <cstdio>

#include "common/stop.h"

#include "crosslink/mount/webdav_server/access_check.h"
#include "crosslink/mount/webdav_server/dav_replies.h"

namespace crosslink::mount {

namespace {

constexpr std::string_view kAllow = "OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, PROPFIND, PROPPATCH, COPY, MOVE";
constexpr std::string_view kUnreachable = "OneDrive'a ulaşılamıyor: ";

void console(const std::string& line) {
    std::fprintf(stderr, "WebDAV: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

DavHandler::DavHandler(std::shared_ptr<DriveEngine> engine, std::uint16_t port, uid_t owner, PeerOwner peer_owner)
    : engine_(std::move(engine)), port_(port), owner_(owner), peer_owner_(std::move(peer_owner)) {
    if (!peer_owner_) {
        peer_owner_ = [port](std::uint16_t peer_port) { return loopback_peer_uid(peer_port, port); };
    }
}

bool DavHandler::supports(std::string_view) const { return true; }

bool DavHandler::peer_allowed(std::uint16_t peer_port) const {
    const auto uid = peer_owner_(peer_port);
    return uid && *uid == owner_;
}

void DavHandler::on_error(const std::string& message) {
    if (!stopping_.stop_requested()) console(message);
}

void DavHandler::stop() { stopping_.request_stop(); }

void DavHandler::handle(Request& request, Response& response) {
    // The user first, whatever the method; then where the request says it goes and comes from.
    if (!peer_allowed(request.peer_port)) return empty_reply(response, 403);
    if (auto host = request.headers.get("Host"); host && !host_allowed(*host, port_)) return empty_reply(response, 403);
    if (request.headers.get("Origin")) return empty_reply(response, 403);

    const std::string& m = request.method;
    if (m == "OPTIONS") return options(response);
    const bool known = m == "PROPFIND" || m == "PROPPATCH" || m == "GET" || m == "HEAD" || m == "PUT" ||
                       m == "MKCOL" || m == "DELETE" || m == "MOVE" || m == "COPY";
    if (!known) return response.send_error(501, "Unsupported method ('" + m + "')");

    // A fragment has no place in a request: read as the path without it, a DELETE of
    // "folder/#name" would remove the whole folder.
    if (request.target.find('#') != std::string::npos) return empty_reply(response, 400);
    const DrivePath path = drive_path(request.target);
    if (!path.valid) return empty_reply(response, 400);
    if (!engine_->is_authenticated()) return unavailable(response, std::string(kOneDriveSignInFirst));

    if (m == "PROPFIND") return propfind(request, response, path);
    if (m == "PROPPATCH") return proppatch(request, response, path);
    if (m == "GET" || m == "HEAD") return get(request, response, path, m == "HEAD");
    if (m == "PUT") return put(request, response, path);
    if (m == "MKCOL") return mkcol(request, response, path);
    if (m == "DELETE") return remove(response, path);
    transfer(request, response, path, m == "COPY");
}

void DavHandler::options(Response& response) {
    response.status(200);
    response.header("DAV", "1");
    response.header("Allow", kAllow);
    response.header("MS-Author-Via", "DAV");
    response.header("Content-Length", "0");
    response.end_headers();
}

bool DavHandler::look_up(Response& response, const std::string& path, std::optional<DriveEntry>& out) {
    auto found = engine_->item_entry(path, stopping_.get_token());
    if (!found) {
        failure(response, found.error().message);
        return false;
    }
    available();
    out = std::move(*found);
    return true;
}

void DavHandler::failure(Response& response, const std::string& message) {
    // A server that is stopping ends its requests: no drive trouble to report.
    if (stopping_.stop_requested()) return text_reply(response, 503, std::string(common::kCancelledText));
    // The drive's own refusal of a request carries its status; anything else (no answer, a
    // server error, a session that ended) means the drive cannot be used now.
    constexpr std::string_view kRefused = "Graph API Hatası (4";
    if (message.starts_with(kRefused) && !message.starts_with("Graph API Hatası (401)") &&
        !message.starts_with("Graph API Hatası (429)")) {
        available();
        return text_reply(response, message.starts_with("Graph API Hatası (409)") ? 409 : 403, message);
    }
    if (!engine_->is_authenticated()) return unavailable(response, std::string(kOneDriveSignInFirst));
    unavailable(response, std::string(kUnreachable) + message);
}

void DavHandler::unavailable(Response& response, const std::string& reason) {
    if (!unavailable_.exchange(true)) console(reason);
    text_reply(response, 503, reason);
}

void DavHandler::available() { unavailable_.store(false); }

}  // namespace crosslink::mount
