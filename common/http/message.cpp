#include "common/http/message.h"

namespace common::http {

const std::string* Response::header(std::string_view name) const {
    return last_header(headers, name);
}

}  // namespace common::http
