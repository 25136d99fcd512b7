#include "common/http/origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common::http {
namespace {

TEST(OriginTest, ParsesSchemeHostAndPort) {
    struct Case {
        const char* url;
        std::optional<Origin> expected;
    };
    const std::vector<Case> cases = {
        {"https://graph.example.com/v1.0/me", Origin{"https", "graph.example.com", 443}},
        {"HTTPS://Graph.Example.COM:443/x", Origin{"https", "graph.example.com", 443}},
        {"http://Login.Example.com/path?q=1#f", Origin{"http", "login.example.com", 80}},
        {"http://127.0.0.1:8765/token", Origin{"http", "127.0.0.1", 8765}},
        {"http://[::1]:9000/", Origin{"http", "::1", 9000}},
        {"https://user:pw@host.example:8443/", Origin{"https", "host.example", 8443}},
        {"ftp://files.example/", Origin{"ftp", "files.example", 21}},
        {"not a url", std::nullopt},
        {"/relative/path", std::nullopt},
        {"", std::nullopt},
        {"http://", std::nullopt},
        {"http://host:99999/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = origin_of(c.url);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->scheme, c.expected->scheme);
            EXPECT_EQ(got->host, c.expected->host);
            EXPECT_EQ(got->port, c.expected->port);
        }
    }
}

TEST(OriginTest, SameOrigin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"https://graph.example.com/v1.0/me", "https://GRAPH.example.com:443/other?x", true},
        {"https://graph.example.com/", "http://graph.example.com/", false},
        {"https://graph.example.com/", "https://graph.example.com:8443/", false},
        {"https://graph.example.com/", "https://graph.example.com.evil.test/", false},
        {"https://graph.example.com/", "https://evil.test/?https://graph.example.com/", false},
        {"https://graph.example.com@evil.test/", "https://graph.example.com/", false},
        {"http://127.0.0.1:80/", "http://127.0.0.1/", true},
        {"garbage", "garbage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(same_origin(c.a, c.b), c.same);
    }
}

TEST(OriginTest, LoopbackHosts) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.255.1.2", "::1", "[::1]",
                             "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char* host : {"", "128.0.0.1", "10.0.0.1", "localhost.evil.test", "127.0.0.1.evil.test",
                             "::2", "::ffff:10.0.0.1", "0.0.0.0", "[::1"})
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

TEST(OriginTest, CredentialsOnlyOverHttpsOrToLoopback) {
    for (const char* ok : {"https://www.googleapis.com", "https://h:8443/x", "http://127.0.0.1:5000", "http://[::1]/"})
        EXPECT_TRUE(credential_may_go_to(ok)) << ok;
    for (const char* no : {"http://www.googleapis.com", "http://10.0.0.1/", "ftp://127.0.0.1/", "garbage", ""})
        EXPECT_FALSE(credential_may_go_to(no)) << no;
}

}  // namespace
}  // namespace common::http
