#include "common/net/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/fs/os_error.h"
#include "common/net/connection_error.h"
#include "common/net/reply_test_support.h"
#include "common/fs/unique_fd.h"
#include "common/testing/raw_client.h"

namespace common::net {
namespace {

using testing::mask_date;

using namespace std::chrono_literals;

// The raw client, failing the test when it cannot connect or the server never closes.
class CheckedClient : public common::testing::RawClient {
public:
    explicit CheckedClient(std::uint16_t port) : RawClient(port) {
        if (!connected()) ADD_FAILURE() << "connect: " << errno;
    }
    std::string read_all() {
        bool closed = false;
        std::string out = RawClient::read_all(closed);
        if (!closed) ADD_FAILURE() << "the server did not close the connection";
        return out;
    }
};

struct TestHandler : Handler {
    std::set<std::string, std::less<>> methods{"GET"};
    std::function<void(IncomingRequest&, ResponseWriter&)> on_request;
    std::vector<IncomingRequest> seen;
    std::vector<std::string> errors;

    bool supports(std::string_view method) const override { return methods.count(method) > 0; }
    void handle(IncomingRequest& request, ResponseWriter& response) override {
        seen.push_back(request);
        seen.back().body = nullptr;
        if (on_request) on_request(request, response);
    }
    void on_error(const std::string& message) override { errors.push_back(message); }
};

ServerOptions test_options() {
    ServerOptions options;
    options.server_name = "TestServer/1.0";
    options.io_timeout = 300ms;
    return options;
}

std::string error_page(int code, const std::string& message, const std::string& explain) {
    return "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
           "        <title>Error response</title>\n    </head>\n    <body>\n"
           "        <h1>Error response</h1>\n        <p>Error code: " +
           std::to_string(code) + "</p>\n        <p>Message: " + message +
           ".</p>\n        <p>Error code explanation: " + std::to_string(code) + " - " + explain +
           ".</p>\n    </body>\n</html>\n";
}

class HttpServerTest : public ::testing::Test {
protected:
    HttpServer server{"127.0.0.1", 0, test_options()};
    TestHandler handler;

    // Sends `request` from another thread, serves one pass here, returns the whole reply.
    std::string exchange(std::string request, bool shutdown_after_send = false) {
        auto client = std::async(std::launch::async, [this, request, shutdown_after_send] {
            CheckedClient c(server.port());
            c.send(request);
            if (shutdown_after_send) c.shutdown_write();
            return c.read_all();
        });
        EXPECT_TRUE(server.serve_once(20.0, handler));
        return client.get();
    }
};

TEST_F(HttpServerTest, RepliesExactlyWhatTheHandlerWroteAndCloses) {
    handler.on_request = [](IncomingRequest& request, ResponseWriter& response) {
        char byte;
        EXPECT_EQ(request.body->read(&byte, 1), 0u);
        EXPECT_FALSE(request.body->content_length());
        response.status(200);
        response.header("Content-Type", "text/plain; charset=utf-8");
        response.header("X-Order", "1");
        response.end_headers();
        response.write("hello ");
        response.write("world");
    };
    const std::string reply = exchange(
        "GET /a%20b/?x=1&y=%2F HTTP/1.1\r\nHost: 127.0.0.1:53682\r\nConnection: keep-alive\r\n"
        "X-Two: first\r\nx-two: second\r\n\r\n");
    // Ends at the close although the client asked to keep the connection.
    EXPECT_EQ(mask_date(reply),
              "HTTP/1.0 200 OK\r\nServer: TestServer/1.0\r\nDate: *\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nX-Order: 1\r\n\r\nhello world");

    ASSERT_EQ(handler.seen.size(), 1u);
    const IncomingRequest& r = handler.seen[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a%20b/?x=1&y=%2F");
    EXPECT_EQ(r.version, "HTTP/1.1");
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers.fields()[0].name, "Host");
    EXPECT_EQ(r.headers.fields()[3].name, "x-two");
    EXPECT_EQ(r.headers.get("X-TWO"), "first");
    EXPECT_EQ(r.headers.get("host"), "127.0.0.1:53682");
    EXPECT_FALSE(r.headers.get("Missing"));
    EXPECT_EQ(r.headers.get("Missing", "fallback"), "fallback");
    EXPECT_EQ(r.peer_address, "127.0.0.1");
    EXPECT_NE(r.peer_port, 0);
    EXPECT_TRUE(handler.errors.empty());
}

TEST_F(HttpServerTest, UnsupportedMethodsGet501) {
    const std::string explain = "Server does not support this operation";
    struct Case {
        std::string request;
        std::string message;
        bool body;
    };
    const Case cases[] = {
        {"PROPPATCH / HTTP/1.1\r\n\r\n", "Unsupported method ('PROPPATCH')", true},
        {"get / HTTP/1.0\r\n\r\n", "Unsupported method ('get')", true},
        {"GE'T / HTTP/1.0\r\n\r\n", "Unsupported method (\"GE'T\")", true},
        {"HEAD / HTTP/1.1\r\n\r\n", "Unsupported method ('HEAD')", false},
        {"PUT /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "Unsupported method ('PUT')", true},
    };
    for (const Case& c : cases) {
        const std::string page = error_page(501, c.message, explain);
        EXPECT_EQ(mask_date(exchange(c.request)),
                  "HTTP/1.0 501 " + c.message +
                      "\r\nServer: TestServer/1.0\r\nDate: *\r\nConnection: close\r\n"
                      "Content-Type: text/html;charset=utf-8\r\nContent-Length: " +
                      std::to_string(page.size()) + "\r\n\r\n" + (c.body ? page : ""))
            << c.request;
    }
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(HttpServerTest, MalformedRequestsGetTheStandardErrorReply) {
    struct Case {
        std::string request;
        int code;
        std::string message;  // as in the status line; the page shows it HTML-escaped
    };
    const std::string big_field =
        "GET / HTTP/1.0\r\nX-Big: " + std::string(70'000, 'a') + "\r\n\r\n";
    const std::string big_line = "GET /" + std::string(70'000, 'a');
    const Case cases[] = {
        {"garbage\r\n\r\n", 400, "Bad request syntax ('garbage')"},
        {"GET / HTTP/x.y\r\n\r\n", 400, "Bad request version ('HTTP/x.y')"},
        {"GET / HTTP/2.0\r\n\r\n", 505, "Invalid HTTP version (2.0)"},
        {"GET / HTTP/0.9\r\n\r\n", 505, "Invalid HTTP version (0.9)"},
        {"GET / HTTP/1.2\r\n\r\n", 505, "Invalid HTTP version (1.2)"},
        {"GET /a b HTTP/1.0\r\n\r\n", 400, "Bad request syntax ('GET /a b HTTP/1.0')"},
        {"GET /\x01 HTTP/1.0\r\n\r\n", 400, "Bad request syntax ('GET /\\x01 HTTP/1.0')"},
        {"GET / HTTP/1.0\r\nNo colon here\r\n\r\n", 400, "Bad Request"},
        {"PUT / HTTP/1.0\r\nContent-Length: x\r\n\r\n", 400, "Bad Request"},
        {big_field, 431, "Request Header Fields Too Large"},
        {big_line, 414, "Request-URI Too Long"},
    };
    for (const Case& c : cases) {
        const std::string reply = exchange(c.request);
        const std::string status_line =
            "HTTP/1.0 " + std::to_string(c.code) + " " + c.message + "\r\n";
        EXPECT_EQ(reply.substr(0, status_line.size()), status_line) << c.request.substr(0, 40);
        const std::size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        const std::string body = reply.substr(end + 4);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_NE(body.find("<p>Error code: " + std::to_string(c.code) + "</p>"),
                  std::string::npos);
    }
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_TRUE(handler.errors.empty());
}

TEST_F(HttpServerTest, ClientsThatSendNoRequestGetNoReply) {
    for (const std::string request : {"", "\r\n", "GET / HTTP/1.0\r\nHost: x\r\n"}) {
        EXPECT_EQ(exchange(request, /*shutdown_after_send=*/true), "") << request;
    }
    EXPECT_TRUE(handler.seen.empty());
}

TEST_F(HttpServerTest, SilentClientHoldsTheServerOnlyForTheReadTimeOut) {
    handler.on_request = [](IncomingRequest&, ResponseWriter& response) {
        response.status(204);
        response.end_headers();
    };
    for (const std::string silent_start : {"", "GET / HTTP/1.0\r\nHost: x"}) {
        CheckedClient silent(server.port());  // first in the listen queue, then says nothing more
        silent.send(silent_start);
        CheckedClient next(server.port());
        next.send("GET /next HTTP/1.0\r\n\r\n");

        EXPECT_TRUE(server.serve_once(20.0, handler));  // the silent one, given up
        EXPECT_TRUE(server.serve_once(20.0, handler));  // the next one
        EXPECT_EQ(silent.read_all(), "");
        EXPECT_EQ(next.read_all().substr(0, 24), "HTTP/1.0 204 No Content\r");
    }
    ASSERT_EQ(handler.seen.size(), 2u);
    EXPECT_EQ(handler.seen[1].target, "/next");
}

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7919 + i / 4096) & 0xFF);
    return data;
}

struct BodySink {
    std::string received;
    std::size_t largest_read = 0;
    std::optional<std::uint64_t> length;
    void operator()(IncomingRequest& request, ResponseWriter& response) {
        length = request.body->content_length();
        std::vector<char> buf(65536);
        for (;;) {
            const std::size_t n = request.body->read(buf.data(), buf.size());
            if (n == 0) break;
            largest_read = std::max(largest_read, n);
            received.append(buf.data(), n);
        }
        response.status(201);
        response.header("Content-Length", "0");
        response.end_headers();
    }
};

TEST_F(HttpServerTest, PutBodyIsStreamedIntact) {
    const std::string body = pattern(5 * 1024 * 1024 + 123);
    BodySink sink;
    handler.methods = {"PUT"};
    handler.on_request = std::ref(sink);
    const std::string reply =
        exchange("PUT /dir/file.bin HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nExpect: 100-continue\r\n\r\n" + body);
    EXPECT_EQ(reply.substr(0, 23), "HTTP/1.0 201 Created\r\nS");
    EXPECT_EQ(sink.length, body.size());
    EXPECT_LE(sink.largest_read, 65536u);
    EXPECT_TRUE(sink.received == body) << "received " << sink.received.size() << " bytes";
    EXPECT_TRUE(handler.errors.empty());
}

TEST_F(HttpServerTest, ChunkedPutBodyIsDecoded) {
    const std::string body = pattern(300'000);
    std::string wire = "PUT /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::size_t sizes[] = {1, 9, 4096, 70'000, 100'000};
    std::size_t at = 0;
    for (std::size_t i = 0; at < body.size(); ++i) {
        const std::size_t n = std::min(sizes[i % 5], body.size() - at);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx\r\n", n);
        wire += hex;
        wire += body.substr(at, n);
        wire += "\r\n";
        at += n;
    }
    wire += "0\r\n\r\n";
    BodySink sink;
    handler.methods = {"PUT"};
    handler.on_request = std::ref(sink);
    EXPECT_EQ(exchange(wire).substr(0, 21), "HTTP/1.0 201 Created\r");
    EXPECT_FALSE(sink.length);
    EXPECT_TRUE(sink.received == body) << "received " << sink.received.size() << " bytes";
}

TEST_F(HttpServerTest, BodyCutShortReachesTheHandlerAsAnError) {
    BodySink sink;
    handler.methods = {"PUT"};
    handler.on_request = std::ref(sink);
    EXPECT_EQ(exchange("PUT /f HTTP/1.0\r\nContent-Length: 1000\r\n\r\nonly this", true), "");
    EXPECT_EQ(sink.received, "only this");
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0], "connection closed before the end of the request body");
}

TEST_F(HttpServerTest, HandlerExceptionsEndOnlyTheirOwnRequest) {
    struct Case {
        std::function<void(ResponseWriter&)> act;
        std::string reply;  // masked
        std::string error;
    };
    const Case cases[] = {
        {[](ResponseWriter& w) {
             w.status(200);
             w.header("X-A", "1");
             throw std::runtime_error("boom before the head");
         },
         "", "boom before the head"},
        {[](ResponseWriter& w) {
             w.status(200);
             w.end_headers();
             w.write("part");
             throw std::runtime_error("boom in the body");
         },
         "HTTP/1.0 200 OK\r\nServer: TestServer/1.0\r\nDate: *\r\n\r\npart", "boom in the body"},
        {[](ResponseWriter& w) { w.header("Bad\r\n", "x"); }, "",
         "HTTP header outside the header block"},
        {[](ResponseWriter&) { throw 42; }, "", "unknown exception"},
    };
    for (const Case& c : cases) {
        handler.errors.clear();
        handler.on_request = [&c](IncomingRequest&, ResponseWriter& w) { c.act(w); };
        EXPECT_EQ(mask_date(exchange("GET / HTTP/1.0\r\n\r\n")), c.reply);
        EXPECT_EQ(handler.errors, std::vector<std::string>{c.error});
    }
    handler.on_request = [](IncomingRequest&, ResponseWriter& w) {
        w.status(200);
        w.end_headers();
        w.write("still serving");
    };
    EXPECT_NE(exchange("GET / HTTP/1.0\r\n\r\n").find("\r\n\r\nstill serving"), std::string::npos);
}

TEST_F(HttpServerTest, WritingToAClientThatLeftRaisesInsteadOfSigpipe) {
    std::optional<int> write_error;
    handler.on_request = [&](IncomingRequest&, ResponseWriter& w) {
        w.status(200);
        w.end_headers();
        const std::string chunk(65536, 'x');
        try {
            for (int i = 0; i < 4096; ++i) w.write(chunk);  // far more than socket buffers hold
        } catch (const ConnectionError& e) {
            write_error = e.error_number();
        }
    };
    {
        CheckedClient c(server.port());
        c.send("GET / HTTP/1.0\r\n\r\n");
    }  // gone before the reply
    EXPECT_TRUE(server.serve_once(20.0, handler));
    ASSERT_TRUE(write_error);
    EXPECT_TRUE(*write_error == EPIPE || *write_error == ECONNRESET) << *write_error;
}

bool can_bind_plainly(std::uint16_t port) {
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));  // no SO_REUSEADDR
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
           ::listen(s.get(), 1) == 0;
}

TEST_F(HttpServerTest, CloseFromAnotherThreadEndsAWaitingPassAndFreesThePort) {
    auto pass =
        std::async(std::launch::async, [this] { return server.serve_once(600.0, handler); });
    std::this_thread::sleep_for(100ms);  // most likely inside its wait by now; either way works
    server.close();
    ASSERT_EQ(pass.wait_for(20s), std::future_status::ready) << "close() did not wake the pass";
    EXPECT_FALSE(pass.get());
    EXPECT_TRUE(can_bind_plainly(server.port()));
    EXPECT_FALSE(server.serve_once(600.0, handler));  // at once
    server.close();
    EXPECT_TRUE(server.closed());
}

TEST_F(HttpServerTest, ClosedPortIsFreeWhileAForkedChildStillHoldsTheSocket) {
    // A child forked elsewhere in the process keeps its copy of every descriptor until it
    // execs or exits; this one waits on a pipe meanwhile.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    server.close();
    const bool refused = !common::testing::RawClient(server.port()).connected();
    std::string successor_error;
    try {
        HttpServer successor("127.0.0.1", server.port(), test_options());
    } catch (const std::exception& e) {
        successor_error = e.what();
    }
    ::close(gate[1]);  // lets the child go
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(refused) << "the port still listens through the child's copy";
    EXPECT_EQ(successor_error, "");
}

TEST_F(HttpServerTest, CloseDuringARequestLetsItFinishAndAcceptsNoMore) {
    std::unique_ptr<HttpServer> successor;
    handler.on_request = [&](IncomingRequest&, ResponseWriter& w) {
        server.close();
        successor = std::make_unique<HttpServer>("127.0.0.1", server.port(), test_options());
        w.status(200);
        w.end_headers();
        w.write("finished");
    };
    CheckedClient c(server.port());
    c.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_FALSE(server.serve_once(20.0, handler));
    EXPECT_NE(c.read_all().find("\r\n\r\nfinished"), std::string::npos);
    ASSERT_TRUE(successor);
    EXPECT_EQ(successor->port(), server.port());
}

TEST(HttpServerCreate, ReportsBindFailuresInTheInterpretersWords) {
    HttpServer first("127.0.0.1", 0);
    try {
        HttpServer second("127.0.0.1", first.port());
        FAIL() << "bound a taken port";
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.error_number(), EADDRINUSE);
        EXPECT_STREQ(e.what(), "adres kullanımda");
    }
    EXPECT_THROW(HttpServer("not an address", 0), common::OsError);
}

TEST(HttpServerCreate, ListensAsSoonAsCreatedAndWaitsOutItsTimeOut) {
    HttpServer server("127.0.0.1", 0, test_options());
    EXPECT_NE(server.port(), 0);
    TestHandler handler;
    EXPECT_TRUE(server.serve_once(0.0, handler));  // nobody came
    CheckedClient early(server.port());                   // queued before anyone serves
    early.send("GET /early HTTP/1.0\r\n\r\n");
    handler.on_request = [](IncomingRequest&, ResponseWriter& w) {
        w.status(200);
        w.end_headers();
    };
    EXPECT_TRUE(server.serve_once(20.0, handler));
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0].target, "/early");
}

}  // namespace
}  // namespace common::net
