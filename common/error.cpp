#include "common/error.h"

#include "common/fs/os_error.h"

namespace common {

Error Error::os(int err, std::string path) {
    Error e{Kind::Os, os_error_text(err, path), err, std::move(path)};
    return e;
}

const char* kind_name(Error::Kind kind) {
    switch (kind) {
        case Error::Kind::Os: return "Os";
        case Error::Kind::Timeout: return "Timeout";
        case Error::Kind::Network: return "Network";
        case Error::Kind::Refused: return "Refused";
        case Error::Kind::Aborted: return "Aborted";
        case Error::Kind::Failed: return "Failed";
        case Error::Kind::Malformed: return "Malformed";
    }
    return "Failed";
}

}  // namespace common
