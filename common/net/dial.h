#pragma once
// Outgoing TCP connections: the name resolved, each address tried in turn (as the
// interpreter's socket.create_connection does), every connection attempt bounded by a
// time-out. Blocks the calling thread: call it with the GIL released.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "common/fs/unique_fd.h"

namespace common::net {

// A connected stream socket (SOCK_CLOEXEC, blocking mode) to `host`:`port`. Throws
// ConnectionError with a Turkish text: a name that cannot be resolved carries the negative
// getaddrinfo code ("'x' adı çözülemedi: böyle bir sunucu adı bulunamadı"); a refused or failed
// connection its errno ("bağlantı reddedildi", the last address's); a time-out ETIMEDOUT,
// "zaman aşımı". A stop asked while a connection is being made throws common::Cancelled within
// about 0.1 s (the name's look-up itself is not stopped).
UniqueFd dial(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
              const std::stop_token& stop = {});

// The numeric address (without port) of the peer of a connected socket, as getnameinfo gives
// it; throws ConnectionError.
std::string peer_address(int fd);

}  // namespace common::net
