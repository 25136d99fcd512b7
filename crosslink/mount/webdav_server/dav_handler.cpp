#include "crosslink/mount/webdav_server/dav_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/fs/files.h"
#include "common/fs/mime_types.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/temp_folder.h"
#include "common/fs/unique_fd.h"
#include "common/net/connection_error.h"
#include "crosslink/mount/webdav_server/access_check.h"
#include "crosslink/mount/webdav_server/dav_xml.h"
#include "crosslink/mount/webdav_server/drive_path.h"
#include "crosslink/mount/webdav_server/index_page.h"

namespace crosslink::mount {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// The first listed item named exactly `name`, if the listing succeeded.
const DriveItem* find_item(const common::Result<std::vector<DriveItem>>& listing, const std::string& name) {
    if (!listing) return nullptr;
    for (const DriveItem& it : *listing)
        if (it.name == name) return &it;
    return nullptr;
}

void write_all(int fd, const char* data, std::size_t n, const std::string& path) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw common::OsError(errno, path);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void empty_reply(common::net::ResponseWriter& response, int code) {
    response.status(code);
    response.end_headers();
}

}  // namespace

DavHandler::DavHandler(std::shared_ptr<DriveEngine> engine, std::uint16_t port, uid_t owner)
    : engine_(std::move(engine)), port_(port), owner_(owner) {}

bool DavHandler::supports(std::string_view method) const {
    return method == "OPTIONS" || method == "PROPFIND" || method == "GET" || method == "PUT";
}

bool DavHandler::allowed(const common::net::IncomingRequest& request) const {
    if (auto host = request.headers.get("Host"); host && !host_allowed(*host, port_)) return false;
    const auto uid = loopback_peer_uid(request.peer_port, port_);
    return uid && *uid == owner_;
}

void DavHandler::handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) {
    if (!allowed(request)) {
        response.send_error(403);
        return;
    }
    if (request.method == "OPTIONS") options(response);
    else if (request.method == "PROPFIND") propfind(request, response);
    else if (request.method == "GET") get(request, response);
    else put(request, response);
}

void DavHandler::on_error(const std::string& message) {
    std::fprintf(stderr, "WebDAV: %s\n", message.c_str());
    std::fflush(stderr);
}

void DavHandler::options(common::net::ResponseWriter& response) {
    response.status(200);
    response.header("DAV", "1, 2");
    response.header("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, PROPFIND");
    response.header("MS-Author-Via", "DAV");
    response.header("Content-Length", "0");
    response.end_headers();
}

void DavHandler::propfind(common::net::IncomingRequest& request, common::net::ResponseWriter& response) {
    const DrivePath path = drive_path(request.target);
    const std::string depth = request.headers.get("Depth", "1");

    DriveItem requested;
    if (path.clean == "/") {
        requested = DriveItem{"", true, 0, "", {}};
    } else {
        const auto parent = engine_->list_folder(path.parent);
        const DriveItem* found = find_item(parent, path.name);
        requested = found ? *found : DriveItem{path.name, true, 0, "", {}};
    }
    std::vector<DriveItem> children;
    if (depth != "0" && requested.is_folder) {
        auto listing = engine_->list_folder(path.clean);
        if (listing) children = std::move(*listing);
    }

    std::vector<std::string> elements;
    elements.push_back(prop_element(requested, path.clean));
    std::string base = path.clean;
    if (!base.empty() && base.back() == '/') base.pop_back();
    for (const DriveItem& child : children) elements.push_back(prop_element(child, base + "/" + child.name));
    const std::string body = multistatus(elements);

    response.status(207, "Multi-Status");
    response.header("Content-Type", "application/xml; charset=utf-8");
    response.header("Content-Length", std::to_string(body.size()));
    response.end_headers();
    response.write(body);
}

void DavHandler::get(common::net::IncomingRequest& request, common::net::ResponseWriter& response) {
    const DrivePath path = drive_path(request.target);
    if (path.clean == "/") {
        auto root = engine_->list_folder("/");
        std::vector<DriveItem> items;
        if (root) items = std::move(*root);
        const std::string page = index_page(items, port_);
        response.status(200);
        response.header("Content-Type", "text/html; charset=utf-8");
        response.header("Content-Length", std::to_string(page.size()));
        response.end_headers();
        response.write(page);
        return;
    }

    const auto parent = engine_->list_folder(path.parent);
    const DriveItem* target = find_item(parent, path.name);
    if (!target || target->is_folder || !common::fs::is_single_component(target->name)) {
        empty_reply(response, 404);
        return;
    }

    common::fs::TempFolder tmp = common::fs::TempFolder::make_or_throw("skorvin-dav-");
    const auto fetched = engine_->download_item(*target, tmp.path());
    const std::string local = common::fs::join(tmp.path(), target->name);
    struct stat st {};
    common::UniqueFd fd;
    if (fetched) fd = common::UniqueFd(::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fetched || !fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        empty_reply(response, 500);
        return;
    }

    const auto mime = common::fs::guess_mime_type(target->name);
    response.status(200);
    response.header("Content-Type", mime ? *mime : "application/octet-stream");
    response.header("Content-Length", std::to_string(st.st_size));
    response.end_headers();
    std::vector<char> buf(kPiece);
    std::int64_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = ::read(fd.get(), buf.data(), std::min<std::size_t>(buf.size(), static_cast<std::size_t>(left)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw common::OsError(errno, local);
        if (n == 0) throw common::OsError(EIO, local);  // the file shrank under us: the reply stays cut short
        response.write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        left -= n;
    }
}

void DavHandler::put(common::net::IncomingRequest& request, common::net::ResponseWriter& response) {
    const DrivePath path = drive_path(request.target);
    // A chunked body carries no length to check it against: refused before anything is read.
    if (request.headers.get("Transfer-Encoding") && !request.body->content_length()) {
        empty_reply(response, 500);
        return;
    }
    if (!common::fs::is_single_component(path.name)) {
        empty_reply(response, 500);
        return;
    }
    const std::uint64_t length = request.body->content_length().value_or(0);

    common::fs::TempFolder tmp = common::fs::TempFolder::make_or_throw("skorvin-dav-");
    const std::string local = common::fs::join(tmp.path(), path.name);
    {
        common::UniqueFd fd(::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) throw common::OsError(errno, local);
        std::vector<char> buf(kPiece);
        std::uint64_t left = length;
        while (left > 0) {
            // A body that ends before its length throws here: nothing is uploaded.
            const std::size_t n = request.body->read(buf.data(), std::min<std::uint64_t>(buf.size(), left));
            if (n == 0) throw common::net::ConnectionError(0, "request body shorter than its Content-Length");
            write_all(fd.get(), buf.data(), n, local);
            left -= n;
        }
        if (::close(fd.release()) != 0) throw common::OsError(errno, local);
    }
    const auto uploaded = engine_->upload_file(local, path.parent);
    empty_reply(response, uploaded ? 201 : 500);
}

}  // namespace crosslink::mount
