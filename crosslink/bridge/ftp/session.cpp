/*
 * Drives one FTP session over a blocking control connection. open() dials, reads the greeting and
 * logs in; command(), list(), store() and retrieve() then send through send() and read replies
 * through read_line() (a LineSplitter) and read_reply() (a ReplyCollector). Each transfer goes
 * through open_data(), which asks for a passive port, dials the control peer at it, sends the
 * transfer verb and waits for its 1xx reply; after the data, read_done() reads the closing 2xx.
 * Failures throw SessionFailure, and current_error() maps those and the socket, file, length and
 * argument exceptions to an FtpError. broken_ records a send or read on the control connection
 * that did not finish, so quit() skips QUIT.
 */
#include "crosslink/bridge/ftp/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "common/fs/os_error.h"
#include "common/net/connection_error.h"
#include "common/net/dial.h"
#include "common/stop.h"
#include "common/text/unicode.h"

namespace crosslink::ftp {

namespace {

// A listing is read, and an upload read from its file and sent, in blocks of this size.
constexpr std::size_t kBlock = 64 * 1024;
// A download is received and written in blocks of this size: one receive and one write per
// MiB. In blocks of 64 KiB it spent about a third more CPU in those calls and ran at half the
// speed against vsftpd. Uploads sent a MiB at a time measured slower, and keep kBlock.
constexpr std::size_t kDownloadBlock = 1024 * 1024;

[[noreturn]] void fail(FtpError::Kind kind, std::string message) { throw SessionFailure(FtpError{kind, std::move(message)}); }

// The Decode error also carries the text that failed.
void check_text(const std::string& text) {
    if (!common::text::valid_utf8(text))
        throw SessionFailure(FtpError{FtpError::Kind::Decode, "'utf-8' codec can't decode the server's text", 0, {}, text});
}

}  // namespace

// Must run inside a catch block: `throw;` rethrows the exception being handled and, with none, the
// program terminates. Types not matched below leave the function unchanged.
FtpError current_error() {
    try {
        throw;
    } catch (const SessionFailure& f) {
        return f.error();
    } catch (const common::Cancelled& e) {
        return FtpError{FtpError::Kind::Cancelled, e.what()};
    } catch (const common::net::ConnectionError& e) {
        // A time-out of the socket becomes Timeout with the socket's message; read_from has
        // already turned a passed deadline into its own failure.
        if (e.error_number() == ETIMEDOUT) return FtpError{FtpError::Kind::Timeout, e.what()};
        return FtpError{FtpError::Kind::Network, e.what(), e.error_number()};
    } catch (const common::OsError& e) {
        return FtpError{FtpError::Kind::Local, e.what(), e.error_number(), e.filename()};
    } catch (const std::length_error& e) {
        return FtpError{FtpError::Kind::Protocol, e.what()};
    } catch (const std::invalid_argument& e) {
        return FtpError{FtpError::Kind::Refused, e.what()};
    }
}

Session::Session(common::net::Connection control, std::string peer, std::chrono::milliseconds timeout,
                 Deadline deadline, std::stop_token stop)
    : control_(std::move(control)),
      peer_(std::move(peer)),
      timeout_(timeout),
      deadline_(std::move(deadline)),
      stop_(std::move(stop)) {}

Session Session::open(const Login& login, std::chrono::milliseconds timeout, Deadline deadline, std::stop_token stop) {
    common::UniqueFd fd = common::net::dial(login.host, login.port, timeout, stop);
    // The peer's address is taken before the descriptor moves into the connection; every data
    // connection is dialed to it.
    std::string peer = common::net::peer_address(fd.get());
    Session s(common::net::Connection(std::move(fd), timeout, stop), std::move(peer), timeout, std::move(deadline), stop);

    // The greeting: a 1xx or 2xx reply; 4xx and 5xx (service refused) throw in read_reply.
    std::string reply = s.read_reply();
    // A 1xx greeting is followed by another reply, read here. Indexing [0] is sound: read_reply
    // returns only replies starting with 1, 2 or 3.
    if (reply[0] == '1') reply = s.read_reply();

    const std::string password =
        login.user == "anonymous" && (login.password.empty() || login.password == "-") ? "anonymous@" : login.password;
    reply = s.command("USER", login.user);
    // PASS goes only after a 3xx to USER; a 2xx logs in without it, and anything else that is not
    // 2xx at the end fails as Unexpected.
    if (reply[0] == '3') reply = s.command("PASS", password);
    if (reply[0] != '2') fail(FtpError::Kind::Unexpected, reply);
    return s;
}

void Session::send(std::string_view verb, std::string_view argument) {
    // Fails as Refused before command_line could throw invalid_argument; the verb is left to
    // command_line, and current_error maps that exception to Refused too.
    if (!safe_argument(argument)) fail(FtpError::Kind::Refused, "an illegal newline or NUL character should not be contained");
    const std::string line = command_line(verb, argument);
    broken_ = true;  // until the whole line is out
    control_->send(line);
    broken_ = false;
}

std::string Session::read_line() {
    for (;;) {
        // Lines already buffered are returned before anything more is read.
        if (auto line = lines_.next()) {
            check_text(*line);
            return std::move(*line);
        }
        char buf[4096];
        broken_ = true;  // until an answer has come
        const std::size_t got = read_from(*control_, buf, sizeof buf);
        // The peer closed the connection; broken_ stays true, so quit() closes without QUIT.
        if (got == 0) fail(FtpError::Kind::Closed, "sunucu bağlantıyı kapattı");
        broken_ = false;
        lines_.feed(std::string_view(buf, got));
    }
}

std::string Session::read_reply() {
    // A new collector for each reply, so nothing of an earlier one carries over.
    ReplyCollector collector;
    for (;;) {
        if (auto reply = collector.take(read_line())) {
            const char c = reply->empty() ? '\0' : (*reply)[0];
            if (c == '1' || c == '2' || c == '3') return std::move(*reply);
            if (c == '4') fail(FtpError::Kind::Temporary, std::move(*reply));
            if (c == '5') fail(FtpError::Kind::Permanent, std::move(*reply));
            // An empty reply or one not starting with 1-5, such as "junk", fails as Protocol.
            fail(FtpError::Kind::Protocol, std::move(*reply));
        }
    }
}

std::string Session::command(std::string_view verb, std::string_view argument) {
    send(verb, argument);
    return read_reply();
}

std::string Session::command_done(std::string_view verb, std::string_view argument) {
    std::string reply = command(verb, argument);
    if (reply[0] != '2') fail(FtpError::Kind::Unexpected, std::move(reply));
    return reply;
}

common::net::Connection Session::open_data(std::string_view verb, std::string_view argument) {
    if (!safe_argument(argument)) fail(FtpError::Kind::Refused, "an illegal newline or NUL character should not be contained");
    // A ':' in the peer's address marks IPv6, which asks for EPSV; IPv4 asks for PASV.
    const bool v6 = peer_.find(':') != std::string::npos;
    const std::string reply = command(v6 ? "EPSV" : "PASV");
    const auto port = v6 ? extended_passive_port(reply) : passive_port(reply);
    if (!port) {
        // A reply with the right code that cannot be read is Protocol; any other 1xx-3xx reply is
        // Unexpected.
        if (!reply.starts_with(v6 ? "229" : "227")) fail(FtpError::Kind::Unexpected, reply);
        fail(FtpError::Kind::Protocol, reply);
    }
    // The address the reply names is ignored: data goes to the server we are talking to.
    common::net::Connection data(common::net::dial(peer_, *port, timeout_, stop_), timeout_, stop_);
    // The data connection is dialed before the transfer verb goes out.
    std::string answer = command(verb, argument);
    // A 2xx to the verb is followed by one more reply, which must be the 1xx.
    if (answer[0] == '2') answer = read_reply();
    if (answer[0] != '1') fail(FtpError::Kind::Unexpected, std::move(answer));
    return data;
}

std::chrono::steady_clock::time_point Session::wait_end() const {
    const auto end = std::chrono::steady_clock::now() + timeout_;
    // With no deadline its time point is the clock's maximum, so the wait ends at the time-out.
    return deadline_.at < end ? deadline_.at : end;
}

std::size_t Session::read_from(common::net::Connection& from, char* buf, std::size_t size) {
    try {
        return from.read_some(buf, size, wait_end());
    } catch (const common::net::ConnectionError& e) {
        // Only a time-out at or past the deadline takes the deadline's message; any other error
        // goes on to current_error.
        if (e.error_number() == ETIMEDOUT && std::chrono::steady_clock::now() >= deadline_.at)
            fail(FtpError::Kind::Timeout, deadline_.message);
        throw;
    }
}

void Session::list(const std::function<void(std::string_view)>& line) {
    // command(), not command_done(): any 1xx-3xx reply to TYPE is accepted here.
    command("TYPE", "A");
    common::net::Connection data = open_data("LIST", {});
    LineSplitter splitter(kMaxLine);
    const auto take = [&](std::string_view text) {
        // The text is copied only when it fails the check, and check_text then throws Decode.
        if (!common::text::valid_utf8(text)) check_text(std::string(text));
        line(text);
    };
    char buf[kBlock];
    for (;;) {
        const std::size_t got = read_from(data, buf, sizeof buf);
        if (got == 0) break;
        splitter.feed(std::string_view(buf, got));
        while (auto text = splitter.next_view()) take(*text);
    }
    // The last line may lack a line end.
    if (auto text = splitter.rest()) take(*text);
    data.finish();
    read_done();
}

void Session::store(std::string_view name, int fd, const std::string& path) {
    command_done("TYPE", "I");
    common::net::Connection data = open_data("STOR", name);
    char buf[kBlock];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried; any other error names `path` and maps to Local.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw common::OsError(errno, path);
        if (got == 0) break;
        data.send(std::string_view(buf, static_cast<std::size_t>(got)));
    }
    data.finish();
    read_done();
}

void Session::retrieve(std::string_view path, const std::function<void(std::string_view)>& write) {
    command_done("TYPE", "I");
    common::net::Connection data = open_data("RETR", path);
    // The 1 MiB block lives on the heap, unlike the 64 KiB one of list and store on the stack.
    std::unique_ptr<char[]> block(new char[kDownloadBlock]);
    char* buf = block.get();
    for (;;) {
        // Blocks come from the connection's own read_some rather than read_from.
        const std::size_t got = data.read_some(buf, kDownloadBlock);
        if (got == 0) break;
        write(std::string_view(buf, got));
    }
    data.finish();
    read_done();
}

void Session::read_done() {
    std::string reply = read_reply();
    if (reply[0] != '2') fail(FtpError::Kind::Unexpected, std::move(reply));
}

void Session::quit() {
    // After a first quit() control_ is empty, so a second call does nothing.
    if (!control_) return;
    if (broken_) {
        // A connection that failed or timed out gets no QUIT (it would only wait again).
        control_.reset();
        return;
    }
    try {
        // QUIT's reply is read; a 4xx or 5xx reply, thrown, is swallowed below with any other
        // error.
        send("QUIT", {});
        (void)read_reply();
    } catch (const std::exception&) {
        // The session ends either way.
    }
    control_.reset();
}

}  // namespace crosslink::ftp
