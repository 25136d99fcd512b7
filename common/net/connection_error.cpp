#include "common/net/connection_error.h"

#include <cerrno>

#include "common/fs/os_error.h"

namespace common::net {

ConnectionError ConnectionError::from_errno(int err) {
    return ConnectionError(err, common::os_error_text(err, ""));
}

ConnectionError ConnectionError::timed_out() {
    return ConnectionError(ETIMEDOUT, common::errno_text(ETIMEDOUT));
}

}  // namespace common::net
