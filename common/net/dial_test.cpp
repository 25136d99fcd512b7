#include "common/net/dial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "common/net/connection_error.h"

namespace {

using namespace std::chrono_literals;

// A loopback socket bound to a free port, listening or not.
struct LoopbackPort {
    common::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t port = 0;

    explicit LoopbackPort(bool listening) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        if (listening) {
            EXPECT_EQ(::listen(fd.get(), 4), 0);
        }
        socklen_t len = sizeof sa;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
};

TEST(Dial, ConnectsAndNamesThePeer) {
    LoopbackPort server(true);
    const common::UniqueFd fd = common::net::dial("127.0.0.1", server.port, 5s);
    ASSERT_TRUE(fd);
    EXPECT_EQ(common::net::peer_address(fd.get()), "127.0.0.1");
}

TEST(Dial, RefusedPortRaisesItsErrno) {
    LoopbackPort bound_only(false);  // bound, not listening: connecting is refused
    try {
        (void)common::net::dial("127.0.0.1", bound_only.port, 5s);
        FAIL() << "connected";
    } catch (const common::net::ConnectionError& e) {
        EXPECT_EQ(e.error_number(), ECONNREFUSED);
        EXPECT_STREQ(e.what(), "bağlantı reddedildi");
    }
}

}  // namespace
