#include "crosslink/mount/webdav_server/access_check.h"

#include <gtest/gtest.h>

namespace crosslink::mount {
namespace {

TEST(AccessCheck, HostHeaders) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},         {"127.0.0.1:53685", true}, {"localhost", true},
        {"LocalHost:53685", true},   {"localhost:80", false},   {"evil.example", false},
        {"evil.example:53685", false}, {"127.0.0.1.evil:53685", false}, {"", false},
        {"127.0.0.2", false},        {"[::1]:53685", false},
    };
    for (const auto& [host, ok] : cases) EXPECT_EQ(host_allowed(host, 53685), ok) << host;
}

TEST(AccessCheck, SocketOwnerFromTheKernelTable) {
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:D1B5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:9C40 0100007F:D1B5 06 00000000:00000000 03:000008ED 00000000     0        0 0 3\n"
        "   2: 0100007F:9C41 0100007F:D1B5 01 00000000:00000000 00:00000000 00000000  1001        0 2 1\n"
        "   3: 0100007F:D1B5 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
    EXPECT_EQ(socket_owner(table, 0x9C41, 53685), std::optional<uid_t>(1001));
    EXPECT_EQ(socket_owner(table, 0x9C40, 53685), std::nullopt);  // TIME_WAIT: nobody's
    EXPECT_EQ(socket_owner(table, 0x9C42, 53685), std::nullopt);
}

}  // namespace
}  // namespace crosslink::mount
