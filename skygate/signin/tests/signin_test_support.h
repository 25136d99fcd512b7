#pragma once
// Pieces of the sign-in unit tests: an engine over a temporary folder, a raw loopback
// client, and a scripted token endpoint built on the loopback server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/net/http_server.h"
#include "common/fs/unique_fd.h"
#include "common/testing/raw_client.h"
#include "skygate/engine/engine.h"
#include "common/testing/temp_dir.h"

namespace skygate::testing {

// An engine whose stores live in a temporary folder and whose token endpoint is `token_url`
// (by default a loopback port where nothing listens).
struct TestEngine {
    common::testing::TempDir dir;
    std::shared_ptr<Engine> engine;

    explicit TestEngine(std::string token_url = "http://127.0.0.1:9/common/oauth2/v2.0/token") {
        EngineConfig config;
        config.endpoints.auth_url = "http://127.0.0.1:9/common/oauth2/v2.0/authorize";
        config.endpoints.token_url = std::move(token_url);
        config.folders.token_file = dir.file("onedrive_token.json");
        config.folders.settings_file = dir.file("settings.json");
        engine = std::make_shared<Engine>(std::move(config));
    }
};

// The raw client; a connection the server never closes reads as "<no close>" at its end.
class CloseMarkingClient : public common::testing::RawClient {
public:
    using common::testing::RawClient::RawClient;
    std::string read_all() {
        bool closed = false;
        std::string out = common::testing::RawClient::read_all(closed);
        return closed ? out : out + "<no close>";
    }
};

// A port nobody listens on, taken below the range the system hands out to outgoing
// connections (so that no client elsewhere on the machine holds it meanwhile).
inline int free_port() {
    static std::mt19937 random{std::random_device{}()};
    for (int i = 0; i < 100; ++i) {
        const int port = std::uniform_int_distribution<int>(16384, 32767)(random);
        try {
            common::net::HttpServer probe("127.0.0.1", static_cast<std::uint16_t>(port));
            return port;
        } catch (const std::exception&) {
        }
    }
    throw std::runtime_error("no free port");
}

// Whether something listens on 127.0.0.1:`port`.
inline bool listening(int port) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

// Sends `request` to 127.0.0.1:`port` and returns everything until the server closes.
inline std::string raw_exchange(std::uint16_t port, const std::string& request) {
    CloseMarkingClient c(port);
    if (!c.connected()) return "<connect failed>";
    c.send(request);
    return c.read_all();
}

inline std::string raw_get(std::uint16_t port, const std::string& target) {
    return raw_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// A token endpoint on an ephemeral loopback port: answers each POST with the next
// scripted (status, body), 500 when the script is used up, and keeps the bodies received.
class FakeTokenEndpoint {
public:
    FakeTokenEndpoint() : server_("127.0.0.1", 0), handler_(*this) {
        thread_ = std::thread([this] {
            while (server_.serve_once(-1, handler_)) {
            }
        });
    }
    ~FakeTokenEndpoint() {
        server_.close();
        thread_.join();
    }

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + "/common/oauth2/v2.0/token";
    }
    void queue(int status, std::string body) {
        std::lock_guard lock(mutex_);
        replies_.emplace_back(status, std::move(body));
    }
    // Runs on the endpoint's thread for every POST, before the reply.
    void on_post(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    struct TokenHandler : common::net::Handler {
        explicit TokenHandler(FakeTokenEndpoint& o) : owner(o) {}
        bool supports(std::string_view method) const override { return method == "POST"; }
        void handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) override {
            std::string body;
            char buf[4096];
            while (std::size_t n = request.body->read(buf, sizeof buf)) body.append(buf, n);
            std::pair<int, std::string> reply{500, "{}"};
            std::function<void()> hook;
            {
                std::lock_guard lock(owner.mutex_);
                owner.bodies_.push_back(body);
                if (!owner.replies_.empty()) {
                    reply = std::move(owner.replies_.front());
                    owner.replies_.pop_front();
                }
                hook = owner.hook_;
            }
            if (hook) hook();
            response.status(reply.first);
            response.header("Content-Type", "application/json");
            response.header("Content-Length", std::to_string(reply.second.size()));
            response.end_headers();
            response.write(reply.second);
        }
        FakeTokenEndpoint& owner;
    };

    common::net::HttpServer server_;
    TokenHandler handler_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<std::pair<int, std::string>> replies_;
    std::vector<std::string> bodies_;
    std::function<void()> hook_;
};

}  // namespace skygate::testing
