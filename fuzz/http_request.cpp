// The loopback server's request reading: request line, header fields and a Content-Length or
// chunked body, read from a socket the way the server reads an accepted connection, and the
// error reply it answers a malformed head with.
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "common/net/connection.h"
#include "common/net/connection_error.h"
#include "common/net/request_reader.h"
#include "common/net/response_writer.h"
#include "fuzz/support/fuzz_input.h"

namespace {

class StringSink : public common::net::ByteSink {
public:
    void send(std::string_view data) override { text.append(data); }
    std::string text;
};

constexpr std::size_t kHeaderLimit = 8 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    common::UniqueFd client(fds[0]);
    // What does not fit the socket's buffer at once is left out: the input is cut there.
    if (size > 0) (void)::send(client.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(client.get(), SHUT_WR);

    common::net::Connection connection(common::UniqueFd(fds[1]), std::chrono::milliseconds(1000));
    common::net::RequestReader reader(connection, kHeaderLimit);
    common::net::IncomingRequest request;
    const common::net::HeadOutcome head = reader.read_head(request);
    StringSink sink;
    common::net::ResponseWriter writer(sink, "Fuzz/1.0");
    switch (head.kind) {
        case common::net::HeadOutcome::Kind::kClose: break;
        case common::net::HeadOutcome::Kind::kReject:
            writer.send_error(head.code, head.message);
            if (sink.text.rfind("HTTP/1.0 ", 0) != 0) std::abort();
            break;
        case common::net::HeadOutcome::Kind::kRequest: {
            if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1") std::abort();
            (void)request.headers.get("Host");
            (void)reader.content_length();
            std::uint64_t total = 0;
            char buf[4096];
            try {
                while (const std::size_t got = reader.read(buf, sizeof buf)) total += got;
            } catch (const common::net::ConnectionError&) {
                // a body cut short or malformed
            }
            if (const auto length = reader.content_length(); length && total > *length) std::abort();
            break;
        }
    }
    connection.finish();
    return 0;
}
