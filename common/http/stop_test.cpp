// Requests stopped by their stop token: at once whatever the peer does (silent, dripping a
// body, no longer reading an upload), between two blocks, and with the client usable after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "common/http/client.h"
#include "common/http/test_server.h"
#include "common/stop.h"

namespace common::http {
namespace {

using testing::Reply;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

// A stop that comes well within the request's own time-outs must end it this soon.
constexpr auto kPrompt = std::chrono::milliseconds(500);

struct CountingSink : Sink {
    std::stop_source* stop_at_piece_owner = nullptr;
    std::size_t stop_at_piece = SIZE_MAX;
    std::atomic<std::size_t> pieces{0};
    std::size_t pieces_after_stop = 0;

    void on_headers(long, const std::vector<Header>&) override {}
    bool on_data(std::string_view) override {
        if (stop_at_piece_owner && stop_at_piece_owner->stop_requested()) ++pieces_after_stop;
        if (++pieces == stop_at_piece && stop_at_piece_owner) stop_at_piece_owner->request_stop();
        return true;
    }
};

class StopTest : public ::testing::Test {
protected:
    Request request(std::string method, std::string target = "/") {
        Request req;
        req.method = std::move(method);
        req.url = server.url(target);
        req.read_timeout = 30;  // far beyond the test: only the stop can end the wait
        req.stop = source.get_token();
        return req;
    }

    // Runs `req` on another thread, asks it to stop once `ready` holds, and returns the
    // outcome with the time from the stop to the return.
    template <class Ready>
    std::pair<Result<Response>, Clock::duration> stop_when(Request req, Ready ready, Sink* sink = nullptr) {
        auto outcome = std::async(std::launch::async, [&] {
            auto r = sink ? client.perform(req, *sink) : client.perform(req);
            return std::make_pair(std::move(r), Clock::now());
        });
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while (!ready() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well inside the wait
        const auto asked = Clock::now();
        source.request_stop();
        auto [r, ended] = outcome.get();
        return {std::move(r), ended - asked};
    }

    bool request_seen() const { return !server.requests().empty(); }

    std::stop_source source;
    TestServer server;
    Client client;
};

void expect_cancelled(const Result<Response>& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Cancelled) << r.error().message;
    EXPECT_EQ(r.error().message, kCancelledText);
}

TEST_F(StopTest, ASilentPeerIsLeftAtOnce) {
    for (auto mode : {Reply::Mode::Stall, Reply::Mode::StallMidBody}) {
        SCOPED_TRACE(mode == Reply::Mode::Stall ? "no reply" : "silent inside the body");
        source = std::stop_source();
        server.push(Reply{.body = std::string(100000, 'x'), .mode = mode});
        const auto before = server.requests().size();
        auto [r, took] = stop_when(request("GET"), [&] { return server.requests().size() > before; });
        expect_cancelled(r);
        EXPECT_LT(took, kPrompt);
    }
}

TEST_F(StopTest, ADrippingBodyStopsBetweenPieces) {
    server.push(Reply{.body = std::string(400 * 1000, 'd'), .mode = Reply::Mode::Drip, .chunk = 1000,
                      .pause = std::chrono::milliseconds(20)});
    CountingSink sink;
    auto [r, took] = stop_when(request("GET"), [&] { return sink.pieces >= 3; }, &sink);
    expect_cancelled(r);
    EXPECT_LT(took, kPrompt);
    EXPECT_LT(sink.pieces.load(), 300u);
}

TEST_F(StopTest, NoBlockIsTakenAfterTheStop) {
    // The stop asked from inside a piece's delivery: not one more piece reaches the sink,
    // however fast the rest arrives.
    server.push(Reply{.body = std::string(8 * 1024 * 1024, 'f')});
    CountingSink sink;
    sink.stop_at_piece_owner = &source;
    sink.stop_at_piece = 2;
    auto r = client.perform(request("GET"), sink);
    expect_cancelled(r);
    EXPECT_EQ(sink.pieces.load(), 2u);
    EXPECT_EQ(sink.pieces_after_stop, 0u);
}

TEST_F(StopTest, AnUploadThePeerNoLongerReadsStops) {
    server.stop_reading_bodies();
    Request req = request("PUT", "/big");
    req.body = std::string(64 * 1024 * 1024, 'u');  // far more than the socket buffers hold
    auto [r, took] = stop_when(std::move(req), [&] { return request_seen(); });
    expect_cancelled(r);
    EXPECT_LT(took, kPrompt);
}

TEST_F(StopTest, AStopBeforeTheRequestSendsNothing) {
    source.request_stop();
    expect_cancelled(client.perform(request("GET")));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(StopTest, TheClientServesTheNextRequestOnAFreshConnection) {
    server.push(Reply{.body = "x", .mode = Reply::Mode::Stall});
    auto [r, took] = stop_when(request("GET"), [&] { return request_seen(); });
    expect_cancelled(r);

    Request next = request("GET");
    next.stop = {};
    auto after = client.perform(next);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "ok");
    EXPECT_EQ(server.connections(), 2);
}

}  // namespace
}  // namespace common::http
