#include "common/fs/unique_fd.h"

#include <unistd.h>

namespace common {

void UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    // Linux releases the descriptor even when close() reports EINTR: never retry.
    if (old >= 0) ::close(old);
}

}  // namespace common
