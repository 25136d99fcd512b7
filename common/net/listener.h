#pragma once

#include <cstdint>
#include <string>

#include "common/fs/unique_fd.h"

namespace common::net {

// A listening TCP socket (non-blocking, close-on-exec, SO_REUSEADDR) and the port it got.
struct Listener {
    common::UniqueFd socket;
    std::uint16_t port = 0;
};

// Binds `address` (dotted IPv4) and `port` (0: any free port) and listens with `backlog`.
// Throws as throw_os_error does, with the failing call's errno.
Listener listen_tcp(const std::string& address, std::uint16_t port, int backlog);

}  // namespace common::net
