#pragma once
// The local WebDAV server: bound on the loopback interface at construction, served by one
// thread that the caller provides (serve()), stopped from any other thread (stop()), and the
// desktop mount of its address through "gio".
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/net/http_server.h"
#include "crosslink/engine/drive_engine.h"
#include "crosslink/mount/webdav_server/dav_handler.h"

namespace crosslink::mount {

// "dav://127.0.0.1:{port}/"
std::string dav_address(std::uint16_t port);

class WebDavServer {
public:
    // Binds 127.0.0.1:`port` (address reuse on) and listens; throws common::OsError
    // ("[Errno 98] Address already in use"). Requests are served for the user running the
    // process only; each read waits `io_timeout` at most.
    WebDavServer(std::shared_ptr<DriveEngine> engine, std::uint16_t port,
                 std::chrono::milliseconds io_timeout = std::chrono::seconds(10));
    ~WebDavServer();

    std::uint16_t port() const noexcept { return server_.port(); }

    // Tells the server that a thread is about to run serve(), so that stop() waits for it;
    // loop_failed() takes that back when the thread could not be started.
    void loop_starting();
    void loop_failed();

    // The serving loop: one request at a time until stop(). Blocks.
    void serve();

    // Stops accepting and waits until the serving loop has ended (the request in progress,
    // if any, answered first); the port is free when it returns. Never from the serving
    // thread. Safe more than once.
    void stop();

private:
    common::net::HttpServer server_;
    DavHandler handler_;
    std::mutex mutex_;
    std::condition_variable loop_done_;
    bool loop_running_ = false;
};

// Asks the desktop to mount / unmount the server's address: "gio mount [-u] dav://...",
// started without waiting, its output discarded; whether it worked is never known.
void request_desktop_mount(std::uint16_t port);
void request_desktop_unmount(std::uint16_t port);

}  // namespace crosslink::mount
