#pragma once
// A raw loopback client for the server tests: bytes in, bytes out, nothing interpreted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs/unique_fd.h"

namespace common::testing {

class RawClient {
public:
    explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_.get(); }

    // Sends all of `data`; false when the server has closed the connection meanwhile.
    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything until the server closes the connection (a reset ends it too); `closed` is
    // false when the server kept it open for 20 s.
    std::string read_all(bool& closed) {
        std::string out;
        char buf[65536];
        for (;;) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 20'000) <= 0) {
                closed = false;
                return out;
            }
            const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    void shutdown_write() { ::shutdown(fd_.get(), SHUT_WR); }
    void close() { fd_.reset(); }
    // Closes with a reset, as a browser tab that goes away does at worst.
    void reset() {
        linger l{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        fd_.reset();
    }

private:
    UniqueFd fd_;
    bool connected_ = false;
};

}  // namespace common::testing
