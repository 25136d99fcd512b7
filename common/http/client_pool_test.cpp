/*
 * Tests the pool against a local TestServer: concurrent leasing reuses returned clients and their
 * connections, the idle limit holds, and reuse is last-in, first-out.
 */
#include "common/http/client_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/http/test_server.h"

namespace common::http {
namespace {

using testing::Recorded;
using testing::Reply;
using testing::TestServer;

TEST(ClientPoolTest, ThreadsEachLeaseTheirOwnClient) {
    TestServer server;
    server.set_handler([](const Recorded& r) { return Reply{.body = "echo " + r.target}; });
    // The limit of 8 is above the thread count, so no returned client is closed and connections
    // stay bounded by the six threads.
    ClientPool pool(8);

    constexpr int kThreads = 6;
    constexpr int kRequests = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
                Request req;
                req.url = server.url(target);
                req.read_timeout = 5;
                // Each request takes a fresh lease that is returned at the end of the iteration. A
                // new client is built only when every existing one is leased, so at most six ever
                // exist.
                auto lease = pool.lease();
                auto r = lease->perform(req);
                if (!r || r->body != "echo " + target) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kRequests));
    // Returned clients keep their connections for the next lease.
    EXPECT_LE(server.connections(), kThreads);
    EXPECT_LE(pool.idle_count(), static_cast<std::size_t>(kThreads));
}

TEST(ClientPoolTest, KeepsAtMostMaxIdleAndReusesThem) {
    ClientPool pool(2);
    {
        auto a = pool.lease();
        auto b = pool.lease();
        auto c = pool.lease();
        EXPECT_EQ(pool.idle_count(), 0u);
        // Leaving the scope destroys `moved`, then the empty `c`, then `b`, then `a`. That returns
        // three clients to a pool of two, so `a`'s client is closed.
        auto moved = std::move(c);
    }
    EXPECT_EQ(pool.idle_count(), 2u);

    Client* first = nullptr;
    {
        auto a = pool.lease();
        first = &*a;
        EXPECT_EQ(pool.idle_count(), 1u);
    }
    auto again = pool.lease();
    // Lease order is last in, first out: the client just returned is the next one handed out.
    EXPECT_EQ(&*again, first);
}

}  // namespace
}  // namespace common::http
