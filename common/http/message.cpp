#include "common/http/message.h"

namespace common::http {

const std::string* Response::header(std::string_view name) const {
    return last_header(headers, name);
}

const char* kind_name(Error::Kind kind) {
    switch (kind) {
        case Error::Network: return "network";
        case Error::Timeout: return "timeout";
        case Error::Refused: return "refused";
        case Error::Aborted: return "aborted";
    }
    return "unknown";
}

}  // namespace common::http
