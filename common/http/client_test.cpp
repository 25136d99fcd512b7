/*
 * Drives Client against a scripted local TestServer. Requests are checked as the server recorded
 * them, and responses, sinks and error kinds as the caller sees them. Each test pushes its replies
 * before calling `perform`; once the pushed replies are used up, the server's default reply has
 * status 200 and body "ok". Several tests end with a plain GET to show the same client still works
 * after a failure.
 */
#include "common/http/client.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/http/test_server.h"

namespace common::http {
namespace {

using testing::Recorded;
using testing::Reply;
using testing::TestServer;

class ClientTest : public ::testing::Test {
protected:
    // A 5-second read timeout makes a hung exchange fail the test instead of blocking it.
    Request request(std::string method, std::string target = "/") {
        Request req;
        req.method = std::move(method);
        req.url = server.url(target);
        req.read_timeout = 5;
        return req;
    }
    Recorded only_request() {
        auto all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        // When nothing was recorded, an empty Recorded is returned so the test goes on past the
        // failed expectation without calling `front()` on an empty vector.
        return all.empty() ? Recorded{} : all.front();
    }

    TestServer server;
    Client client;
};

// Deterministic bytes, NULs included (index 0 gives 0), so a body can be compared byte for byte
// after the trip.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return out;
}

// Records what it is given; can throw or stop at a chosen point.
struct RecordingSink : Sink {
    std::vector<long> statuses;
    std::vector<Header> headers;
    std::string data;
    std::size_t pieces = 0;
    std::size_t largest_piece = 0;
    bool data_before_headers = false;
    bool throw_on_headers = false;
    // Both limits are checked against the bytes already held, before a piece is added. With 1, the
    // first piece is accepted and the second one throws or stops. SIZE_MAX never triggers.
    std::size_t throw_after = SIZE_MAX;
    std::size_t stop_after = SIZE_MAX;

    void on_headers(long status, const std::vector<Header>& h) override {
        if (throw_on_headers) throw std::runtime_error("sink refuses headers");
        statuses.push_back(status);
        headers = h;
    }
    bool on_data(std::string_view piece) override {
        // Set if any data arrives before `on_headers` has been called.
        if (statuses.empty()) data_before_headers = true;
        if (data.size() >= throw_after) throw std::runtime_error("disk full in sink");
        if (data.size() >= stop_after) return false;
        data += piece;
        ++pieces;
        largest_piece = std::max(largest_piece, piece.size());
        return true;
    }
};

struct MethodCase {
    std::string method;
    Body body;
    std::string expected_body;
    const char* content_length;  // nullptr: the header must be absent
};

TEST_F(ClientTest, MethodsWithAndWithoutBody) {
    // 300 KiB, so the Content-Length expected for it is 300 × 1024 = 307200.
    const std::string big = pattern(300 * 1024);
    const std::string held = "{\"name\": \"held by the caller\"}";
    // Methods with no body must send no Content-Length. An empty but present body, as in the POST,
    // must send "0". The string_view case checks a body held by the caller; its 30 characters give
    // "30".
    const std::vector<MethodCase> cases = {
        {"GET", {}, "", nullptr},
        {"DELETE", {}, "", nullptr},
        {"MKCOL", {}, "", nullptr},
        {"PUT", std::string("payload"), "payload", "7"},
        {"PUT", big, big, "307200"},
        {"POST", std::string_view(held), held, "30"},
        {"POST", std::string(), "", "0"},
        {"PATCH", std::string("{\"a\": 1}"), "{\"a\": 1}", "8"},
        {"DELETE", std::string("gone"), "gone", "4"},
        {"PROPFIND", std::string("<propfind/>"), "<propfind/>", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " with " + std::to_string(c.expected_body.size()) + " bytes");
        Request req = request(c.method, "/item");
        req.body = c.body;
        auto r = client.perform(req);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, "ok");

        const Recorded got = server.requests().back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.target, "/item");
        // EXPECT_TRUE with == avoids printing a 300 KiB body when the check fails.
        EXPECT_TRUE(got.body == c.expected_body);
        if (c.content_length) {
            ASSERT_NE(got.header("Content-Length"), nullptr);
            EXPECT_EQ(*got.header("Content-Length"), c.content_length);
        } else {
            EXPECT_EQ(got.header("Content-Length"), nullptr);
        }
        // The client adds none of these: no Expect to wait for a 100 reply, no chunked upload, no
        // default Content-Type or User-Agent.
        EXPECT_EQ(got.header("Expect"), nullptr);
        EXPECT_EQ(got.header("Transfer-Encoding"), nullptr);
        EXPECT_EQ(got.header("Content-Type"), nullptr);
        EXPECT_EQ(got.header("User-Agent"), nullptr);
    }
}

TEST_F(ClientTest, HeadReturnsHeadersWithoutWaitingForABody) {
    server.push(Reply{.status = 200, .headers = {{"ETag", "\"v1\""}}, .body = "twelve bytes"});
    auto r = client.perform(request("HEAD"));
    ASSERT_TRUE(r) << r.error().message;
    // The length of "twelve bytes" (12) reaches the caller, although no body is read. Header
    // lookup ignores case.
    EXPECT_EQ(*r->header("content-length"), "12");
    EXPECT_EQ(*r->header("etag"), "\"v1\"");
    EXPECT_TRUE(r->body.empty());
}

TEST_F(ClientTest, HeadersAreSentInOrderAndEmptyValuesKept) {
    Request req = request("GET");
    req.headers = {{"X-First", "1"}, {"User-Agent", "Agent/2"}, {"X-Empty", ""}, {"X-Last", "a: b"}};
    ASSERT_TRUE(client.perform(req));

    std::vector<std::string> seen;
    for (const Header& h : only_request().headers)
        if (h.name.starts_with("X-") || h.name == "User-Agent") seen.push_back(h.name + "=" + h.value);
    // Header order is kept as given. A caller's User-Agent stays in its place, an empty value is
    // still sent, and a colon inside a value belongs to the value.
    EXPECT_EQ(seen, (std::vector<std::string>{"X-First=1", "User-Agent=Agent/2", "X-Empty=", "X-Last=a: b"}));
}

TEST_F(ClientTest, RefusesUnsafeRequestsBeforeSendingAnything) {
    struct Case {
        const char* what;
        Request req;
    };
    auto with_header = [&](std::string name, std::string value) {
        Request req = request("GET");
        req.headers = {{"X-Fine", "yes"}, {std::move(name), std::move(value)}};
        return req;
    };
    Request bad_method = request("GE T");
    Request ftp = request("GET");
    ftp.url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    Request no_scheme = request("GET");
    no_scheme.url = "127.0.0.1/";
    // A 3-byte body against a declared length of 4.
    Request wrong_length = request("PUT");
    wrong_length.body = std::string("abc");
    wrong_length.headers = {{"Content-Length", "4"}};
    Request chunked = request("PUT");
    chunked.body = std::string("abc");
    chunked.headers = {{"Transfer-Encoding", "chunked"}};
    Request head_body = request("HEAD");
    head_body.body = std::string("x");

    const std::vector<Case> cases = {
        {"CR LF in value", with_header("X-Note", "a\r\nInjected: 1")},
        {"LF in value", with_header("X-Note", "a\nb")},
        {"CR in value", with_header("X-Note", "a\rb")},
        {"NUL in value", with_header("X-Note", std::string("a\0b", 3))},
        {"colon in name", with_header("X-A:B", "v")},
        {"LF in name", with_header("X-A\nB", "v")},
        {"space in name", with_header("X A", "v")},
        {"empty name", with_header("", "v")},
        {"bad method", bad_method},
        {"ftp address", ftp},
        {"no scheme", no_scheme},
        {"Content-Length mismatch", wrong_length},
        {"Transfer-Encoding", chunked},
        {"HEAD with body", head_body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = client.perform(c.req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Refused);
        EXPECT_FALSE(r.error().message.empty());
    }
    // Every case is refused before any connection is opened.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, ErrorStatusesAreResponsesWithTheirBodies) {
    const std::string error_body = "{\"error\": {\"code\": \"itemNotFound\"}}";
    server.push(Reply{.status = 404,
                      .headers = {{"Content-Type", "application/json"}, {"X-Dup", "one"}, {"x-dup", "two"}},
                      .body = error_body});
    server.push(Reply{.status = 503, .headers = {{"Retry-After", "3"}}, .body = "busy"});

    auto r = client.perform(request("GET"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, error_body);
    EXPECT_EQ(r->received, static_cast<std::int64_t>(error_body.size()));
    ASSERT_NE(r->header("content-type"), nullptr);
    EXPECT_EQ(*r->header("CONTENT-TYPE"), "application/json");
    // With two headers whose names differ only in case, the lookup returns the later value.
    EXPECT_EQ(*r->header("X-Dup"), "two");
    EXPECT_EQ(r->header("X-Absent"), nullptr);
    EXPECT_EQ(r->url, server.url("/"));

    // A PUT with no body still receives the 503 as a response, with its Retry-After header.
    r = client.perform(request("PUT"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(*r->header("retry-after"), "3");
}

TEST_F(ClientTest, OnlyTheFinalResponseHeadersAreKept) {
    server.push(Reply{.status = 201, .headers = {{"X-Final", "yes"}}, .body = "made", .interim_continue = true});
    Request req = request("PUT");
    req.body = std::string("content");
    auto r = client.perform(req);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);
    // The headers of the interim reply sent before the 201 do not appear in the response.
    EXPECT_EQ(r->header("X-Interim"), nullptr);
    EXPECT_NE(r->header("X-Final"), nullptr);
    EXPECT_EQ(r->body, "made");
}

TEST_F(ClientTest, ChunkedBodyArrivesWholeWithoutTrailersAmongHeaders) {
    const std::string body = pattern(10'000);
    // 10000 bytes in 777-byte chunks gives twelve full chunks and a last one of 676 bytes. The
    // trailer must not be merged into the headers.
    server.push(Reply{.body = body, .mode = Reply::Mode::Chunked, .chunk = 777, .trailers = {{"X-Trailer", "t"}}});
    auto r = client.perform(request("GET"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->body == body);
    EXPECT_EQ(r->header("X-Trailer"), nullptr);
}

TEST_F(ClientTest, StreamsToASinkInPieces) {
    const std::string body = pattern(3 * 1024 * 1024 + 17);
    server.push(Reply{.headers = {{"X-Kind", "blob"}}, .body = body});
    RecordingSink sink;
    auto r = client.perform(request("GET", "/blob"), sink);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(r->received, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(sink.statuses, std::vector<long>{200});
    EXPECT_FALSE(sink.data_before_headers);
    ASSERT_FALSE(sink.headers.empty());
    EXPECT_TRUE(sink.data == body);
    EXPECT_GT(sink.pieces, 1u);
    // Pieces of at most 256 KiB each, so a 3 MiB + 17-byte body takes several calls.
    EXPECT_LE(sink.largest_piece, 256u * 1024u);
}

TEST_F(ClientTest, SinkWithoutBodyStillGetsHeaders) {
    server.push(Reply{.status = 204});
    RecordingSink sink;
    auto r = client.perform(request("DELETE"), sink);
    ASSERT_TRUE(r) << r.error().message;
    // A 204 has no body, yet `on_headers` is still called exactly once.
    EXPECT_EQ(sink.statuses, std::vector<long>{204});
    EXPECT_TRUE(sink.data.empty());
}

TEST_F(ClientTest, SinkExceptionsReachTheCallerAndTheClientStaysUsable) {
    const std::string body = pattern(2 * 1024 * 1024);
    server.push(Reply{.body = body});
    RecordingSink throws_on_data;
    throws_on_data.throw_after = 1;
    // The exception comes on the second piece, out of a 2 MiB body.
    EXPECT_THROW((void)client.perform(request("GET"), throws_on_data), std::runtime_error);

    server.push(Reply{.body = "x"});
    RecordingSink throws_on_headers;
    throws_on_headers.throw_on_headers = true;
    try {
        (void)client.perform(request("GET"), throws_on_headers);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The sink's own exception arrives with its message intact, not as a wrapper.
        EXPECT_STREQ(e.what(), "sink refuses headers");
    }

    server.push(Reply{.body = body});
    RecordingSink stops;
    stops.stop_after = 1;
    auto stopped = client.perform(request("GET"), stops);
    ASSERT_FALSE(stopped);
    // A sink returning false is not an exception. The transfer ends with an Aborted error.
    EXPECT_EQ(stopped.error().kind, Error::Kind::Aborted);

    auto after = client.perform(request("GET"));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "ok");
}

TEST_F(ClientTest, SilentServerEndsWithTimeout) {
    for (auto mode : {Reply::Mode::Stall, Reply::Mode::StallMidBody}) {
        server.push(Reply{.body = pattern(1000), .mode = mode});
        Request req = request("GET");
        // One second, for both a server that sends nothing and one that stops partway through the
        // body.
        req.read_timeout = 1;
        auto r = client.perform(req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Timeout) << r.error().message;
        // The message must contain this fixed text in both stall modes.
        EXPECT_NE(r.error().message.find("zamanında yanıt vermedi (zaman aşımı)"), std::string::npos)
            << r.error().message;
    }
}

TEST_F(ClientTest, AHeadCutShortIsAnErrorNotAnEmptyReply) {
    for (bool to_sink : {false, true}) {
        server.push(Reply{.status = 201,
                          .headers = {{"Server", "scripted"}},
                          .body = "{\"id\": \"x\"}",
                          .mode = Reply::Mode::DropMidHead});
        RecordingSink sink;
        auto r = to_sink ? client.perform(request("POST"), sink) : client.perform(request("POST"));
        // The message is streamed only when the assertion fails, that is when `r` holds a value,
        // so reading `r->status` there is valid.
        ASSERT_FALSE(r) << "status " << r->status;
        EXPECT_EQ(r.error().kind, Error::Kind::Network);
        EXPECT_NE(r.error().message.find("bağlantısı yanıtın başlığı gelirken kapandı"), std::string::npos) << r.error().message;
        // A head cut short reaches neither `on_headers` nor `on_data`.
        EXPECT_TRUE(sink.statuses.empty());
        EXPECT_TRUE(sink.data.empty());
    }
    auto after = client.perform(request("GET"));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "ok");
}

TEST_F(ClientTest, ConnectionFailuresAreNetworkErrors) {
    Request refused;
    refused.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
    auto r = client.perform(refused);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Network);
    // The error message names the host that could not be reached.
    EXPECT_NE(r.error().message.find("127.0.0.1"), std::string::npos) << r.error().message;

    server.push(Reply{.body = pattern(100'000), .mode = Reply::Mode::DropMidBody});
    RecordingSink sink;
    r = client.perform(request("GET"), sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Network) << r.error().message;
    // Whatever arrived before the drop may already be in the sink. The result is still an error.
    EXPECT_LT(sink.data.size(), 100'000u);
}

// A host name with a label longer than DNS allows: the resolver refuses it on this machine
// without sending a query anywhere.
std::string unresolvable_url(std::string_view scheme) {
    return std::string(scheme) + "://" + std::string(70, 'u') + ".invalid/item";
}

TEST_F(ClientTest, AFailedLookupLeavesTheClientUsable) {
    struct Case {
        const char* what;
        std::string method;
        std::string scheme;
        Body body;
        bool to_sink;
    };
    const std::vector<Case> cases = {
        {"GET over https", "GET", "https", {}, false},
        {"form POST", "POST", "https", std::string("grant_type=refresh_token"), false},
        {"download to a sink", "GET", "http", {}, true},
        {"upload", "PUT", "https", pattern(100'000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case fails twice on the same client before the request to the local server.
        for (int round = 0; round < 2; ++round) {  // a second failure on the same client too
            Request lost;
            lost.method = c.method;
            lost.url = unresolvable_url(c.scheme);
            lost.body = c.body;
            // GETs follow redirects here, so the lookup failure is also exercised on that path.
            lost.follow_redirects = c.method == "GET";
            RecordingSink sink;
            auto r = c.to_sink ? client.perform(lost, sink) : client.perform(lost);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, Error::Kind::Network) << r.error().message;
        }
        Request after = request(c.method, "/after");
        after.body = c.body;
        RecordingSink sink;
        auto r = c.to_sink ? client.perform(after, sink) : client.perform(after);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(c.to_sink ? sink.data : r->body, "ok");
    }
    // Only the four `/after` requests reach the server; the failed lookups send nothing to it.
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST_F(ClientTest, EmptyContentLengthIsReadToTheConnectionsEnd) {
    const std::string body = pattern(300'000);
    const Reply unannounced{.headers = {{"Content-Length", ""}}, .body = body};
    for (bool to_sink : {false, true}) {
        SCOPED_TRACE(to_sink ? "to a sink" : "in memory");
        server.push(unannounced);
        // Two replies are pushed: the first is used by the attempt that cannot read the empty
        // Content-Length, and the second by the retry with "Connection: close", which is read
        // until the connection ends.
        server.push(unannounced);
        RecordingSink sink;
        auto r = to_sink ? client.perform(request("GET", "/file"), sink) : client.perform(request("GET", "/file"));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE((to_sink ? sink.data : r->body) == body);
        ASSERT_NE(r->header("Content-Length"), nullptr);
        // The empty header reaches the caller unchanged, even though the body was read to the
        // close.
        EXPECT_EQ(*r->header("Content-Length"), "");
        if (to_sink) {
            // Only the retried reply reaches the sink; the failed first attempt sends nothing to
            // it.
            EXPECT_EQ(sink.statuses, std::vector<long>{200});
        }
    }
    // Other methods get the refusal; the client serves on.
    server.push(unannounced);
    Request put = request("PUT", "/file");
    put.body = std::string("x");
    auto refused = client.perform(put);
    ASSERT_FALSE(refused);
    // A PUT is not retried, so the same reply ends in a Network error.
    EXPECT_EQ(refused.error().kind, Error::Kind::Network);
    auto after = client.perform(request("GET"));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "ok");
}

TEST_F(ClientTest, OneConnectionServesConsecutiveRequests) {
    Request put = request("PUT", "/session");
    for (int i = 0; i < 3; ++i) {
        // Each body is one byte longer than the last. All are above 200000 bytes, so reuse is
        // shown with large uploads too.
        put.body = pattern(200'000 + i);
        ASSERT_TRUE(client.perform(put));
    }
    ASSERT_TRUE(client.perform(request("GET")));
    // Three PUTs and a GET, and the server saw one connection, numbered 1, for all of them.
    EXPECT_EQ(server.connections(), 1);
    for (const Recorded& r : server.requests()) EXPECT_EQ(r.connection, 1);
}

}  // namespace
}  // namespace common::http
