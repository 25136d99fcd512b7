/*
 * Opens a listening IPv4 TCP socket in the order parse, create, SO_REUSEADDR, bind, listen; an
 * unparsable address throws EINVAL before any socket exists, and every later failure throws with
 * that call's errno.
 */
#include "common/net/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/fs/os_error.h"

namespace common::net {

Listener listen_tcp(const std::string& address, std::uint16_t port, int backlog) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) throw_os_error(EINVAL, "");
    Listener listener{common::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))};
    const int fd = listener.socket.get();
    if (fd < 0) throw_os_error(errno, "");
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) throw_os_error(errno, "");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) throw_os_error(errno, "");
    if (::listen(fd, backlog) != 0) throw_os_error(errno, "");
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) throw_os_error(errno, "");
    // getsockname reports the port actually bound, so a request for port 0 comes back with the
    // kernel's choice, such as 41234.
    listener.port = ntohs(sa.sin_port);
    return listener;
}

}  // namespace common::net
