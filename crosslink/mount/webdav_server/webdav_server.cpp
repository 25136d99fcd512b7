#include "crosslink/mount/webdav_server/webdav_server.h"

#include <unistd.h>

#include "common/proc/spawn.h"

namespace crosslink::mount {

std::string dav_address(std::uint16_t port) { return "dav://127.0.0.1:" + std::to_string(port) + "/"; }

WebDavServer::WebDavServer(std::shared_ptr<DriveEngine> engine, std::uint16_t port, std::chrono::milliseconds io_timeout)
    : server_("127.0.0.1", port, common::net::ServerOptions{.server_name = "SkorvinDAV/1.0", .io_timeout = io_timeout}),
      handler_(std::move(engine), server_.port(), ::getuid()) {}

WebDavServer::~WebDavServer() { server_.close(); }

void WebDavServer::loop_starting() {
    std::lock_guard lock(mutex_);
    loop_running_ = true;
}

void WebDavServer::loop_failed() {
    std::lock_guard lock(mutex_);
    loop_running_ = false;
    loop_done_.notify_all();
}

void WebDavServer::serve() {
    while (server_.serve_once(-1, handler_)) {
    }
    std::lock_guard lock(mutex_);
    loop_running_ = false;
    loop_done_.notify_all();
}

void WebDavServer::stop() {
    server_.close();
    std::unique_lock lock(mutex_);
    loop_done_.wait(lock, [&] { return !loop_running_; });
}

void request_desktop_mount(std::uint16_t port) {
    common::proc::DetachedOptions options;
    options.null_stdin = false;
    (void)common::proc::spawn_detached({"gio", "mount", dav_address(port)}, options);
}

void request_desktop_unmount(std::uint16_t port) {
    (void)common::proc::spawn_detached({"gio", "mount", "-u", dav_address(port)});
}

}  // namespace crosslink::mount
