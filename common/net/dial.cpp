#include "common/net/dial.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "common/net/connection_error.h"
#include "common/stop.h"

namespace common::net {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct AddrInfoFree {
    void operator()(addrinfo* a) const noexcept { ::freeaddrinfo(a); }
};

// Why a name lookup failed, in the user's words.
const char* lookup_reason(int code) {
    switch (code) {
        case EAI_NONAME: return "böyle bir sunucu adı bulunamadı";
#ifdef EAI_NODATA
        case EAI_NODATA: return "bu adın bir adresi yok";
#endif
        case EAI_AGAIN: return "ad sunucusuna şu an ulaşılamıyor";
        case EAI_FAIL: return "ad çözümlemesi başarısız oldu";
        case EAI_SERVICE: return "geçersiz bağlantı noktası";
        case EAI_MEMORY: return "bellek yetmedi";
        default: return nullptr;
    }
}

ConnectionError name_error(int code, const std::string& host) {
    if (code == EAI_SYSTEM) return ConnectionError::from_errno(errno);
    const char* reason = lookup_reason(code);
    std::string text = "'" + host + "' adı çözülemedi: ";
    text += reason ? reason : "ad çözümleme hatası " + std::to_string(code);
    return ConnectionError(code, text);
}

void set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) throw ConnectionError::from_errno(errno);
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(fd, F_SETFL, wanted) < 0) throw ConnectionError::from_errno(errno);
}

// The longest wait between two looks at a stop token that may stop.
constexpr long long kStopSliceMillis = 100;

// 0 when connected, else the errno of the failure (ETIMEDOUT when the time ran out); throws
// common::Cancelled on a stop.
int connect_one(int fd, const addrinfo& a, SteadyClock::time_point deadline, const std::stop_token& stop) {
    set_blocking(fd, false);
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    for (;;) {
        throw_if_stopped(stop);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        long long wait = std::min<long long>(left, INT_MAX);
        if (stop.stop_possible()) wait = std::min(wait, kStopSliceMillis);
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) {
            if (left <= wait) return ETIMEDOUT;
            continue;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
        return err;
    }
}

}  // namespace

UniqueFd dial(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
              const std::stop_token& stop) {
    throw_if_stopped(stop);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw name_error(rc, host);
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    int last = EADDRNOTAVAIL;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            last = errno;
            continue;
        }
        last = connect_one(fd.get(), *a, SteadyClock::now() + timeout, stop);
        if (last == 0) {
            set_blocking(fd.get(), true);
            return fd;
        }
    }
    if (last == ETIMEDOUT) throw ConnectionError::timed_out();
    throw ConnectionError::from_errno(last);
}

std::string peer_address(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0) throw ConnectionError::from_errno(errno);
    char host[NI_MAXHOST];
    const int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (rc != 0) throw name_error(rc, "?");
    return host;
}

}  // namespace common::net
