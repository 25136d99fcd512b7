#pragma once
// Judges a request line that the parser refused the way the interpreter's request handler
// does, so that the error reply names the same status and message.
#include <optional>
#include <string>
#include <string_view>

namespace common::net {

struct RequestLineError {
    int code;
    std::string message;  // UTF-8
};

enum class LineVerdict {
    kEmpty,     // only white space: the connection is closed without a reply
    kRejected,  // `error` holds the reply
    kAccepted,  // the interpreter would take this line; the fault lies elsewhere
};

struct RequestLineCheck {
    LineVerdict verdict;
    RequestLineError error;      // when rejected
    std::string version_number;  // when accepted: "1.1", as written
};

// `line` is the raw request line without its line break, read as Latin-1. Rejections:
// 400 "Bad request version ('X')", 505 "Invalid HTTP version (2.0)", 400 "Bad request
// syntax ('...')" for a line without exactly three words (HTTP/0.9 requests are refused).
RequestLineCheck check_request_line(std::string_view line);

// The interpreter's repr() of `bytes` read as Latin-1, as UTF-8: 'GET', "it's", '\x00'.
std::string latin1_repr(std::string_view bytes);

}  // namespace common::net
