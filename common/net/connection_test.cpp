#include "common/net/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/net/dial.h"

namespace {

using namespace std::chrono_literals;
using common::net::Connection;

// Both ends of a loopback TCP connection: the accepted one as a Connection, the peer as a
// plain socket.
struct LoopbackPair {
    common::UniqueFd peer;
    std::unique_ptr<Connection> connection;

    LoopbackPair() {
        common::UniqueFd listening{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listening.get(), 1), 0);
        socklen_t len = sizeof sa;
        ::getsockname(listening.get(), reinterpret_cast<sockaddr*>(&sa), &len);
        peer = common::net::dial("127.0.0.1", ntohs(sa.sin_port), 5s);
        common::UniqueFd accepted{::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC)};
        connection = std::make_unique<Connection>(std::move(accepted), 5s);
    }

    void send(const std::string& bytes) const {
        EXPECT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
};

// A batched read never waits for bytes that are not coming: it hands over what came, whether
// the peer stopped below the batch or the read asked for less than the batch. (Waiting for
// the batch would end in the connection's time-out.)
TEST(ConnectionReadBatch, TakesWhatCameBelowTheBatch) {
    struct Case {
        std::size_t sent;
        std::size_t asked;
    };
    for (const Case c : {Case{10, 1 << 20}, Case{100, 100}, Case{300 * 1024, 1 << 20}}) {
        LoopbackPair pair;
        std::thread sender([&] { pair.send(std::string(c.sent, 'x')); });
        std::vector<char> buf(c.asked);
        std::size_t got = 0;
        while (got < std::min(c.sent, c.asked))
            got += pair.connection->read_batch(buf.data() + got, buf.size() - got, 256 * 1024);
        sender.join();
        EXPECT_EQ(got, std::min(c.sent, c.asked)) << c.sent << " bytes sent, " << c.asked << " asked";
    }
}

// After a batched read, a plain read wakes at the first byte again (the next request's head
// on a kept connection is a few hundred bytes).
TEST(ConnectionReadBatch, LeavesPlainReadsWakingAtTheFirstByte) {
    LoopbackPair pair;
    pair.send("0123456789");
    char buf[64 * 1024];
    EXPECT_EQ(pair.connection->read_batch(buf, sizeof buf, 256 * 1024), 10u);
    // The plain read is most likely waiting by the time the bytes come.
    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        pair.send("abcde");
    });
    const std::size_t got = pair.connection->read_some(buf, sizeof buf);
    sender.join();
    EXPECT_EQ(std::string(buf, got), "abcde");
}

}  // namespace
