#pragma once
// The failure of one FTP operation. The message is what the caller shows: the server's reply
// as it came (its lines joined by "\n") for a refusal, the operating system's text for a
// network or local-file failure. The binding picks the exception class from the kind.
#include <string>

#include "common/result.h"

namespace crosslink::ftp {

struct FtpError {
    enum class Kind {
        Temporary,   // a 4xx reply
        Permanent,   // a 5xx reply
        Unexpected,  // a reply of the wrong class for the step (a 3xx where 2xx was due, ...)
        Protocol,    // a reply that is not FTP: no code, a bad passive address, an over-long line
        Closed,      // the server closed the control connection
        Network,     // a connection could not be made or was lost (`err_no`; < 0: name lookup)
        Timeout,     // 15 s passed without an answer
        Local,       // a local file or folder failed (`err_no`, `path`)
        Decode,      // a name or listing line that is not UTF-8
        Refused,     // an argument that may not go into a command (CR, LF or NUL); nothing sent
        Cancelled,   // the operation's stop was asked: "İptal edildi."
    };
    Kind kind = Kind::Protocol;
    std::string message{};
    int err_no = 0;
    std::string path{};
    std::string raw{};  // Decode: the bytes that are not UTF-8
};

template <class T>
using FtpResult = common::Result<T, FtpError>;

}  // namespace crosslink::ftp
