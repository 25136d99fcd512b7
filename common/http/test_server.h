#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the client's tests. It records every request
// and answers each one with the next scripted reply (or the handler's, or a plain 200 "ok").
// One thread accepts; each connection is served on its own thread with blocking sockets.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/http/message.h"

namespace common::http::testing {

struct Recorded {
    std::string method;
    std::string target;
    std::vector<Header> headers{};
    std::string body{};
    int connection = 0;  // which accepted connection carried it, from 1

    const std::string* header(std::string_view name) const;  // the first of that name
    int count(std::string_view name) const;
};

struct Reply {
    enum class Mode {
        Normal,        // Content-Length and the whole body
        Chunked,       // chunked encoding in pieces of `chunk` bytes, then `trailers`
        DropMidBody,   // announces the whole length, sends half of the body, closes
        StallMidBody,  // sends the headers and half the body, then goes silent
        Stall,         // reads the request and never answers
        DropMidHead,   // sends the status line and the first of `headers`, then closes
        Drip,          // sends the body in pieces of `chunk` bytes, `pause` between two pieces
    };
    int status = 200;
    std::vector<Header> headers{};
    std::string body{};
    Mode mode = Mode::Normal;
    bool interim_continue = false;  // a "100 Continue" reply with a header of its own first
    std::size_t chunk = 1000;
    std::vector<Header> trailers{};
    std::chrono::milliseconds pause{0};
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view target = "/") const;

    void push(Reply reply);
    void set_handler(std::function<Reply(const Recorded&)> handler);
    // From now on each request's head is read and recorded (without its body), and then the
    // server reads nothing more and never answers: a peer that stops taking an upload.
    void stop_reading_bodies() { bodies_unread_ = true; }

    std::vector<Recorded> requests() const;
    int connections() const { return accepted_.load(); }

private:
    void accept_loop();
    void serve(int fd, int connection);
    Reply next_reply(const Recorded& request);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> bodies_unread_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::function<Reply(const Recorded&)> handler_;
    std::vector<Recorded> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int closed_port();

}  // namespace common::http::testing
