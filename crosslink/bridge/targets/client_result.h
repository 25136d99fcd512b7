#pragma once
// What a target client (WebDAV, Google Drive) hands back to the binding: a value, or an error
// that says how the caller sees it. A failure of the exchange with the server is reported as
// the pair (false, message); what fails before the exchange or after it is raised.
#include <string>

#include "common/result.h"

namespace crosslink {

struct ClientError {
    enum class Kind {
        Reported,   // the exchange failed: the caller returns (false, message)
        Invalid,    // no request could be formed from the target (bad address): raised
        Os,         // a local file could not be read: raised as an OS error (err_no, path)
        Malformed,  // the server's reply could not be read as the protocol says: raised
    };
    Kind kind = Kind::Reported;
    std::string message{};
    int err_no = 0;      // Kind::Os
    std::string path{};  // Kind::Os: the file concerned

    static ClientError reported(std::string message) { return {Kind::Reported, std::move(message)}; }
    static ClientError invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
    static ClientError malformed(std::string message) { return {Kind::Malformed, std::move(message)}; }
};

template <class T>
using ClientResult = common::Result<T, ClientError>;

}  // namespace crosslink
