#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/http/client.h"
#include "common/http/test_server.h"

namespace common::http {
namespace {

using testing::Recorded;
using testing::Reply;
using testing::TestServer;

Reply redirect(int status, std::string location) {
    return Reply{.status = status,
                 .headers = {{"Location", std::move(location)}},
                 .body = "<html>moved: this must not reach the caller</html>"};
}

class RedirectTest : public ::testing::Test {
protected:
    Request get(std::string target, bool follow = true) {
        Request req;
        req.url = server.url(target);
        req.headers = {{"Authorization", "Bearer secret-token"}, {"X-Keep", "kept"}};
        req.follow_redirects = follow;
        req.read_timeout = 5;
        return req;
    }

    TestServer server;
    Client client;
};

struct CollectingSink : Sink {
    std::vector<long> statuses;
    std::string data;
    void on_headers(long status, const std::vector<Header>&) override { statuses.push_back(status); }
    bool on_data(std::string_view piece) override {
        data += piece;
        return true;
    }
};

TEST_F(RedirectTest, GetFollowsWithoutAuthorizationAndHidesTheRedirectBody) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const auto before = server.requests().size();
        server.push(redirect(status, "/second"));
        server.push(redirect(302, server.url("/third")));
        server.push(Reply{.headers = {{"X-Final", "1"}}, .body = "final body"});

        CollectingSink sink;
        auto r = client.perform(get("/first"), sink);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->url, server.url("/third"));
        EXPECT_NE(r->header("X-Final"), nullptr);
        EXPECT_EQ(r->header("Location"), nullptr);
        EXPECT_EQ(sink.statuses, std::vector<long>{200});
        EXPECT_EQ(sink.data, "final body");
        EXPECT_EQ(r->received, 10);

        auto seen = server.requests();
        seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].target, "/first");
        EXPECT_EQ(*seen[0].header("Authorization"), "Bearer secret-token");
        EXPECT_EQ(seen[1].target, "/second");
        EXPECT_EQ(seen[2].target, "/third");
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].method, "GET");
            EXPECT_EQ(seen[i].header("Authorization"), nullptr);
            EXPECT_EQ(*seen[i].header("X-Keep"), "kept");
        }
    }
}

TEST_F(RedirectTest, AnotherPortGetsNoAuthorizationEither) {
    TestServer other;
    server.push(redirect(302, other.url("/elsewhere")));
    other.push(Reply{.body = "there"});

    auto r = client.perform(get("/start"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "there");
    auto seen = other.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), nullptr);
    EXPECT_EQ(*seen[0].header("X-Keep"), "kept");
}

TEST_F(RedirectTest, OnlyHttpTargetsAreFollowed) {
    for (const char* target : {"ftp://127.0.0.1/file", "file:///etc/passwd", "javascript:alert(1)"}) {
        SCOPED_TRACE(target);
        server.push(redirect(302, target));
        auto r = client.perform(get("/"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Refused) << r.error().message;
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(RedirectTest, StopsAfterTenHops) {
    int hops = 0;
    server.set_handler([&](const Recorded&) { return redirect(302, "/hop" + std::to_string(++hops)); });
    auto r = client.perform(get("/"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Refused);
    EXPECT_EQ(server.requests().size(), 11u);

    server.set_handler([&](const Recorded& req) {
        return req.target == "/hop10" ? Reply{.body = "arrived"} : redirect(307, "/hop" + std::to_string(++hops));
    });
    hops = 0;
    r = client.perform(get("/"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "arrived");
}

TEST_F(RedirectTest, RedirectIsTheResponseWhenNotFollowed) {
    server.push(redirect(302, "/next"));
    auto r = client.perform(get("/", false));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(*r->header("location"), "/next");

    server.push(redirect(303, "/next"));
    Request post = get("/");
    post.method = "POST";
    post.body = std::string("form");
    r = client.perform(post);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RedirectTest, SameOriginRedirectsOfAnyMethodKeepTheRequestWhole) {
    // A folder address answered with its trailing-slash form (absolute or relative), then a
    // 307 of a request with a body: each is sent again whole, credentials included.
    server.push(redirect(301, server.url("/dav/folder/")));
    server.push(Reply{.status = 207, .body = "<multistatus/>"});
    Request propfind = get("/dav/folder", false);
    propfind.method = "PROPFIND";
    propfind.follow_same_origin = true;
    CollectingSink sink;
    auto r = client.perform(propfind, sink);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 207);
    EXPECT_EQ(sink.statuses, std::vector<long>{207});
    EXPECT_EQ(sink.data, "<multistatus/>");

    server.push(redirect(307, "/put/here"));
    server.push(Reply{.status = 201});
    Request put = get("/put", false);
    put.method = "PUT";
    put.body = std::string("içerik");
    put.follow_same_origin = true;
    r = client.perform(put);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].target, "/dav/folder/");
    EXPECT_EQ(seen[3].target, "/put/here");
    for (std::size_t i : {1, 3}) {
        EXPECT_EQ(seen[i].method, seen[i - 1].method);
        EXPECT_EQ(*seen[i].header("Authorization"), "Bearer secret-token");
        EXPECT_EQ(seen[i].body, seen[i - 1].body);
    }
    EXPECT_EQ(seen[3].body, "içerik");
}

TEST_F(RedirectTest, SameOriginOnlyHandsBackAnyOtherRedirect) {
    TestServer other;
    Request propfind = get("/dav/folder", false);
    propfind.method = "PROPFIND";
    propfind.follow_same_origin = true;
    for (Reply reply : {redirect(301, other.url("/dav/folder/")), redirect(303, "/dav/folder/"),
                        redirect(302, "https://127.0.0.1:" + std::to_string(server.port()) + "/dav/folder/")}) {
        SCOPED_TRACE(reply.headers[0].value);
        server.push(reply);
        auto r = client.perform(propfind);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, reply.status);
        EXPECT_EQ(*r->header("Location"), reply.headers[0].value);
    }
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace common::http
