#include "common/error.h"

#include "common/fs/os_error.h"
#include "common/stop.h"

namespace common {

Error Error::os(int err, std::string path) {
    Error e{Kind::Os, os_error_text(err, path), err, std::move(path)};
    return e;
}

Error cancelled_error() { return Error::of(Error::Kind::Cancelled, std::string(kCancelledText)); }

Error failure_after(const std::stop_token& stop, std::string message) {
    return Error::of(stop.stop_requested() ? Error::Kind::Cancelled : Error::Kind::Failed, std::move(message));
}

void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

const char* kind_name(Error::Kind kind) {
    switch (kind) {
        case Error::Kind::Os: return "Os";
        case Error::Kind::Timeout: return "Timeout";
        case Error::Kind::Network: return "Network";
        case Error::Kind::Refused: return "Refused";
        case Error::Kind::Aborted: return "Aborted";
        case Error::Kind::Cancelled: return "Cancelled";
        case Error::Kind::Failed: return "Failed";
        case Error::Kind::Malformed: return "Malformed";
    }
    return "Failed";
}

}  // namespace common
