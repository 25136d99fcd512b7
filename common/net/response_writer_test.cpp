#include "common/net/response_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/net/http_date.h"
#include "common/net/reply_test_support.h"
#include "common/net/request_line.h"

namespace common::net {
namespace {

using testing::mask_date;

struct StringSink : ByteSink {
    std::string data;
    int sends = 0;
    void send(std::string_view d) override {
        data += d;
        ++sends;
    }
};

TEST(ResponseWriter, KeepsTheHeadUntilEndHeadersThenSendsItInOrder) {
    StringSink sink;
    ResponseWriter w(sink, "Test/1.0");
    w.status(200);
    w.header("Content-Type", "text/html; charset=utf-8");
    w.header("X-Empty", "");
    EXPECT_EQ(sink.data, "");
    w.end_headers();
    w.write("<p>");
    w.write("");
    w.write("x</p>");
    EXPECT_EQ(mask_date(sink.data),
              "HTTP/1.0 200 OK\r\nServer: Test/1.0\r\nDate: *\r\n"
              "Content-Type: text/html; charset=utf-8\r\nX-Empty: \r\n\r\n<p>x</p>");
    EXPECT_EQ(sink.sends, 3);
}

TEST(ResponseWriter, StatusLines) {
    struct Case {
        int code;
        const char* reason;  // null: the default
        const char* line;
    };
    const Case cases[] = {
        {200, nullptr, "HTTP/1.0 200 OK\r\n"},
        {204, nullptr, "HTTP/1.0 204 No Content\r\n"},
        {207, nullptr, "HTTP/1.0 207 Multi-Status\r\n"},
        {501, nullptr, "HTTP/1.0 501 Not Implemented\r\n"},
        {299, nullptr, "HTTP/1.0 299 \r\n"},
        {404, "Nope", "HTTP/1.0 404 Nope\r\n"},
        {200, "", "HTTP/1.0 200 \r\n"},
        {200, "Caf\xC3\xA9", "HTTP/1.0 200 Caf\xE9\r\n"},  // status lines are Latin-1
    };
    for (const Case& c : cases) {
        StringSink sink;
        ResponseWriter w(sink, "S");
        if (c.reason) {
            w.status(c.code, c.reason);
        } else {
            w.status(c.code);
        }
        w.end_headers();
        EXPECT_EQ(sink.data.substr(0, sink.data.find('\n') + 1), c.line) << c.code;
    }
}

TEST(ResponseWriter, RefusesBrokenFieldsAndOutOfOrderCalls) {
    StringSink sink;
    ResponseWriter w(sink, "S");
    EXPECT_THROW(w.header("A", "b"), std::logic_error);
    EXPECT_THROW(w.end_headers(), std::logic_error);
    EXPECT_THROW(w.status(200, "a\r\nInjected: 1"), std::invalid_argument);
    EXPECT_THROW(w.status(42), std::invalid_argument);
    w.status(200);
    EXPECT_THROW(w.status(200), std::logic_error);
    for (const std::string& value : {std::string("a\r\nInjected: 1"), std::string("a\nb"),
                                     std::string("a\rb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(w.header("X", value), std::invalid_argument) << value;
    }
    for (const char* name : {"", "Bad Name", "X:Y", "X\r\nY"}) {
        EXPECT_THROW(w.header(name, "v"), std::invalid_argument) << name;
    }
    EXPECT_THROW(w.write("early"), std::logic_error);
    w.end_headers();
    EXPECT_THROW(w.header("Late", "1"), std::logic_error);
    EXPECT_EQ(mask_date(sink.data), "HTTP/1.0 200 OK\r\nServer: S\r\nDate: *\r\n\r\n");
    EXPECT_THROW(ResponseWriter(sink, "S\r\nX: 1"), std::invalid_argument);
}

TEST(ResponseWriter, ErrorReplies) {
    {
        StringSink sink;
        ResponseWriter w(sink, "S");
        w.send_error(404, "It's <gone> & away");
        const std::string body =
            "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
            "        <title>Error response</title>\n    </head>\n    <body>\n"
            "        <h1>Error response</h1>\n        <p>Error code: 404</p>\n"
            "        <p>Message: It's &lt;gone&gt; &amp; away.</p>\n"
            "        <p>Error code explanation: 404 - Nothing matches the given URI.</p>\n"
            "    </body>\n</html>\n";
        EXPECT_EQ(mask_date(sink.data),
                  "HTTP/1.0 404 It's <gone> & away\r\nServer: S\r\nDate: *\r\nConnection: close\r\n"
                  "Content-Type: text/html;charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    {  // HEAD: the length of the page, not the page
        StringSink sink;
        ResponseWriter w(sink, "S", /*head_request=*/true);
        w.send_error(400);
        EXPECT_NE(sink.data.find("HTTP/1.0 400 Bad Request\r\n"), std::string::npos);
        EXPECT_NE(sink.data.find("Content-Length: 3"), std::string::npos);
        EXPECT_EQ(sink.data.substr(sink.data.size() - 4), "\r\n\r\n");
    }
    {  // unknown code: "???" texts
        StringSink sink;
        ResponseWriter w(sink, "S");
        w.send_error(599);
        EXPECT_NE(sink.data.find("HTTP/1.0 599 ???\r\n"), std::string::npos);
        EXPECT_NE(sink.data.find("<p>Error code explanation: 599 - ???.</p>"), std::string::npos);
    }
    {  // 204: no page at all
        StringSink sink;
        ResponseWriter w(sink, "S");
        w.send_error(204);
        EXPECT_EQ(mask_date(sink.data),
                  "HTTP/1.0 204 No Content\r\nServer: S\r\nDate: *\r\nConnection: close\r\n\r\n");
    }
}

TEST(HttpDate, Rfc1123InGmt) {
    EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http_date(951825600), "Tue, 29 Feb 2000 12:00:00 GMT");
    EXPECT_EQ(http_date(4102444799), "Thu, 31 Dec 2099 23:59:59 GMT");
}

TEST(RequestLine, ReprLikeTheInterpreter) {
    EXPECT_EQ(latin1_repr("garbage"), "'garbage'");
    EXPECT_EQ(latin1_repr("it's"), "\"it's\"");
    EXPECT_EQ(latin1_repr("a\"b'c"), "'a\"b\\'c'");
    EXPECT_EQ(latin1_repr(std::string("x\0\x7f\xa0\xad\xe9\xff\\", 8)),
              "'x\\x00\\x7f\\xa0\\xad\xC3\xA9\xC3\xBF\\\\'");
    EXPECT_EQ(latin1_repr("\t\r\n"), "'\\t\\r\\n'");
}

TEST(RequestLine, Verdicts) {
    struct Case {
        const char* line;
        LineVerdict verdict;
        int code;
        const char* message;  // for an accepted line: the version number
    };
    const Case cases[] = {
        {"", LineVerdict::kEmpty, 0, ""},
        {" \t ", LineVerdict::kEmpty, 0, ""},
        {"GET / HTTP/1.1", LineVerdict::kAccepted, 0, "1.1"},
        {"GET / HTTP/01.001", LineVerdict::kAccepted, 0, "01.001"},
        {"garbage", LineVerdict::kRejected, 400, "Bad request syntax ('garbage')"},
        {"GET / HTTP/x.y", LineVerdict::kRejected, 400, "Bad request version ('HTTP/x.y')"},
        {"GET / HTTP/1", LineVerdict::kRejected, 400, "Bad request version ('HTTP/1')"},
        {"GET / HTTP/1.1.1", LineVerdict::kRejected, 400, "Bad request version ('HTTP/1.1.1')"},
        {"GET / HTTP/2.0", LineVerdict::kRejected, 505, "Invalid HTTP version (2.0)"},
        {"GET / HTTP/10.0", LineVerdict::kRejected, 505, "Invalid HTTP version (10.0)"},
        {"GET /a b HTTP/1.0", LineVerdict::kRejected, 400,
         "Bad request syntax ('GET /a b HTTP/1.0')"},
        {"PUT /", LineVerdict::kRejected, 400, "Bad HTTP/0.9 request type ('PUT')"},
        {"GET /", LineVerdict::kRejected, 400, "Bad request syntax ('GET /')"},
    };
    for (const Case& c : cases) {
        const RequestLineCheck check = check_request_line(c.line);
        EXPECT_EQ(check.verdict, c.verdict) << c.line;
        if (c.verdict == LineVerdict::kRejected) {
            EXPECT_EQ(check.error.code, c.code) << c.line;
            EXPECT_EQ(check.error.message, c.message) << c.line;
        } else if (c.verdict == LineVerdict::kAccepted) {
            EXPECT_EQ(check.version_number, c.message) << c.line;
        }
    }
}

}  // namespace
}  // namespace common::net
