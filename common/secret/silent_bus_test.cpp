// A session bus that accepts connections and never says a word: every call must still come
// back, as Unavailable, at about its time-out. Its own process, so that GLib's bus connection
// is made here, to this bus, and nowhere else.
#include "common/secret/secret_store.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace common::secret;
using namespace std::chrono_literals;

// Listens on a Unix socket, accepts every connection and keeps it open without reading or
// writing, until destroyed.
class SilentBus {
public:
    SilentBus() {
        char dir_template[] = "/tmp/silent-bus-XXXXXX";
        dir_ = mkdtemp(dir_template);
        path_ = dir_ + "/bus";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0)
            throw std::runtime_error("silent bus: cannot listen on " + path_);
        thread_ = std::thread([this] { accept_all(); });
    }
    ~SilentBus() {
        stop_ = true;
        thread_.join();
        for (int fd : accepted_) close(fd);
        close(listener_);
        std::filesystem::remove_all(dir_);
    }
    std::string address() const { return "unix:path=" + path_; }
    int connections() const { return connections_; }

private:
    void accept_all() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    accepted_.push_back(fd);
                    ++connections_;
                }
            }
        }
    }

    std::string dir_, path_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::vector<int> accepted_;  // accept thread only, until joined
};

TEST(SecretStoreSilentBus, CallsGiveUpAtTheirTimeOut) {
    SilentBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const Attributes a{{"account", "x"}};

    // The first call hangs in the connection set-up; the later ones find it still pending.
    // None may hold up its caller, nor the calls after it.
    using SteadyClock = std::chrono::steady_clock;
    std::vector<Outcome> outcomes;
    std::vector<SteadyClock::duration> took;
    auto timed = [&](auto call) {
        auto started = SteadyClock::now();
        outcomes.push_back(call());
        took.push_back(SteadyClock::now() - started);
    };
    timed([&] {
        LookupResult r = lookup("org.skorvin.cloud.TestToken", a, 1s);
        EXPECT_FALSE(r.secret);
        return r.outcome;
    });
    timed([&] { return store("org.skorvin.cloud.TestToken", a, "l", "secret text", 1s); });
    timed([&] { return clear("org.skorvin.cloud.TestToken", a, 1s); });

    EXPECT_EQ(bus.connections(), 1);  // one connection attempt, shared by all calls
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(took[i], 5s);
        EXPECT_EQ(outcomes[i].status, Status::Unavailable);
        EXPECT_NE(outcomes[i].message.find("no answer from the Secret Service within 1000 ms"), std::string::npos)
            << outcomes[i].message;
    }
}

TEST(SecretStoreSilentBus, CallsFromSeveralThreadsAllReturn) {
    SilentBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    std::vector<std::thread> threads;
    std::vector<std::chrono::steady_clock::duration> took(4);
    std::vector<Status> status(4, Status::Ok);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto started = std::chrono::steady_clock::now();
            status[t] = lookup("org.skorvin.cloud.TestToken", {{"account", std::to_string(t)}}, 1s).outcome.status;
            took[t] = std::chrono::steady_clock::now() - started;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(status[t], Status::Unavailable);
        EXPECT_LT(took[t], 5s);
    }
}

}  // namespace
