// The FTP operations against a scripted server on the loopback interface: the commands they
// send, in order, and what they make of the replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/fs/unique_fd.h"
#include "common/testing/temp_dir.h"
#include "crosslink/bridge/ftp/ftp_client.h"

namespace {

using crosslink::Target;
using crosslink::TargetEntry;
namespace ftp = crosslink::ftp;

common::UniqueFd listener(std::uint16_t& port) {
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd.get(), 4);
    // getsockname takes the length as an in/out argument, so it is set to the full size of `sa`
    // before the call.
    socklen_t len = sizeof sa;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// Loops because send may write only part of the view. It stops quietly on an error or a zero
// return. MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process.
void send_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One control connection at a time, served on its own thread. Replies come from `script`
// (whole command line → reply) or from the defaults of a willing server. Passive replies
// name 127.0.0.2, where nothing listens: the data connection must go to 127.0.0.1.
class ScriptedServer {
public:
    // Keyed by the whole command line. A match is sent once and then erased, so a repeat of the
    // same command falls back to the defaults. The upload test uses this: its first CWD is refused
    // and the second succeeds.
    std::multimap<std::string, std::string> script;  // each reply is used once
    std::string listing;
    // When set, sends the listing instead of `listing`: handed the data connection's socket.
    std::function<void(int)> list_writer;
    std::string file_data;

    // `control_` is built from `listener(port_)`, which writes `port_`. This works only because
    // `port_` is declared before `control_`: otherwise the `= 0` initializer of `port_` would run
    // afterwards and wipe out the chosen port.
    ScriptedServer() : control_(listener(port_)) {}
    // Joins the session thread if serve started one. A server that is never served has no thread
    // to join.
    ~ScriptedServer() {
        if (thread_.joinable()) thread_.join();
    }

    // `run` reads script, listing, list_writer and file_data without a lock, so every one of them
    // must be set before this call.
    void serve() {
        thread_ = std::thread([this] { run(); });
    }

    // The spaces around the host address make every connecting test also check that the client
    // trims the host.
    Target target() const {
        Target t;
        t.provider = "ftp";
        t.host_or_path = " 127.0.0.1 ";
        t.port = port_;
        t.username = "user";
        t.secret = "pw";
        return t;
    }

    // Joining first means the session has ended, by QUIT, a closed connection or the 5 s receive
    // timeout. After that the vector is complete and no longer written by the other thread, so
    // this call blocks until then.
    std::vector<std::string> commands() {
        if (thread_.joinable()) thread_.join();
        return commands_;
    }
    // Joins for the same reason as commands: the STOR bytes are complete only once the session
    // thread is done.
    std::string stored() {
        if (thread_.joinable()) thread_.join();
        return stored_;
    }

private:
    // Serves exactly one control connection and then returns. The 5 s receive timeout ends the
    // thread when a client stalls, so the joins in the destructor and accessors cannot hang
    // forever.
    void run() {
        common::UniqueFd c(::accept4(control_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) return;
        timeval tv{5, 0};
        ::setsockopt(c.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        send_all(c.get(), "220 scripted\r\n");
        std::string buf;
        common::UniqueFd data_listener;
        for (;;) {
            // Commands are framed on CRLF. A partial line stays in `buf` until more bytes arrive,
            // and a closed or timed-out connection ends the session.
            const auto eol = buf.find("\r\n");
            if (eol == std::string::npos) {
                char tmp[4096];
                const ssize_t n = ::recv(c.get(), tmp, sizeof tmp, 0);
                if (n <= 0) return;
                buf.append(tmp, static_cast<std::size_t>(n));
                continue;
            }
            const std::string line = buf.substr(0, eol);
            buf.erase(0, eol + 2);
            commands_.push_back(line);
            // The verb is the text before the first space, or the whole line when there is none
            // (as with "PASV" or "QUIT").
            const std::string verb = line.substr(0, line.find(' '));
            // A scripted reply takes precedence over the defaults and must match the whole line,
            // arguments included.
            if (auto it = script.find(line); it != script.end()) {
                send_all(c.get(), it->second + "\r\n");
                script.erase(it);
                continue;
            }
            if (verb == "USER") send_all(c.get(), "331 Password required.\r\n");
            else if (verb == "PASS") send_all(c.get(), "230 Logged in.\r\n");
            else if (verb == "TYPE") send_all(c.get(), "200 Type set.\r\n");
            else if (verb == "CWD") send_all(c.get(), "250 Changed.\r\n");
            else if (verb == "MKD") send_all(c.get(), "257 Created.\r\n");
            else if (verb == "PASV") {
                // Each PASV opens a fresh data listener and replaces the previous one. The port
                // goes out as high and low bytes: port 40000 becomes "156,64", since 156·256 + 64
                // = 40000.
                std::uint16_t p = 0;
                data_listener = listener(p);
                send_all(c.get(), "227 Entering Passive Mode (127,0,0,2," + std::to_string(p >> 8) + "," +
                                      std::to_string(p & 255) + ").\r\n");
            } else if (verb == "LIST" || verb == "RETR" || verb == "STOR") {
                // Blocks until the client connects to the data port announced by the last PASV.
                common::UniqueFd d(::accept4(data_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                send_all(c.get(), "150 Opening data connection.\r\n");
                // The conditional expression picks the writer callback when one is set and the
                // fixed `listing` otherwise.
                if (verb == "LIST") list_writer ? list_writer(d.get()) : send_all(d.get(), listing);
                if (verb == "RETR") send_all(d.get(), file_data);
                // Reads the upload until the client closes its end of the data connection. That
                // EOF is the only end marker.
                if (verb == "STOR") {
                    char tmp[4096];
                    ssize_t n;
                    while ((n = ::recv(d.get(), tmp, sizeof tmp, 0)) > 0) stored_.append(tmp, static_cast<std::size_t>(n));
                }
                // Closing the data socket before the 226 reply is what tells the client that a
                // LIST or RETR has no more data.
                d.reset();
                send_all(c.get(), "226 Transfer complete.\r\n");
            } else if (verb == "QUIT") {
                send_all(c.get(), "221 Bye.\r\n");
                return;
            } else {
                // Any verb without a default or scripted reply gets 502, so an unexpected command
                // surfaces as a failure in the client.
                send_all(c.get(), "502 Not implemented.\r\n");
            }
        }
    }

    std::uint16_t port_ = 0;
    common::UniqueFd control_;
    std::thread thread_;
    std::vector<std::string> commands_;
    std::string stored_;
};

using Commands = std::vector<std::string>;

// A ".", a "total" line and the symlink's " -> a" part must all be dropped. Inner and trailing
// spaces of a name must be kept. "docs/" must become "/docs", with ASCII mode set before PASV.
TEST(FtpClient, ListChangesFolderThenListsAndParses) {
    ScriptedServer server;
    server.listing = "total 8\r\ndrwxr-xr-x 2 o g 4096 Mar 5 14:07 .\r\n"
                     "-rw-r--r-- 1 o g 12 Mar 5 14:07 iki  boşluk \r\nlrwxrwxrwx 1 o g 5 Jan 1 2024 l -> a\r\n";
    server.serve();
    auto r = ftp::list(server.target(), "docs/");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].name, "iki  boşluk ");
    EXPECT_EQ((*r)[0].path, "/docs/iki  boşluk ");
    EXPECT_EQ((*r)[0].size, 12);
    EXPECT_EQ((*r)[1].name, "l");
    EXPECT_EQ((*r)[1].path, "/docs/l");
    EXPECT_EQ(server.commands(),
              (Commands{"USER user", "PASS pw", "CWD /docs", "TYPE A", "PASV", "LIST", "QUIT"}));
}

// 1300 entries whose size equals their position, so each callback can check the order. Expected
// batches: 512 + 512 + 276 = 1300.
TEST(FtpClient, LongListingsComeInBatchesInTheServersOrder) {
    std::string listing = "total 1300\r\n";
    std::vector<std::string> names;
    for (int i = 0; i < 1300; ++i) {
        names.push_back("dosya " + std::to_string(i));
        listing += "-rw-r--r-- 1 o g " + std::to_string(i) + " Mar 5 14:07 " + names.back() + "\r\n";
    }
    ScriptedServer server;
    server.listing = listing;
    server.serve();
    std::vector<std::size_t> sizes;
    std::vector<std::string> got;
    // The callback receives the batch by non-const reference, so it may move the names out.
    auto r = ftp::list_in_batches(server.target(), "/d", [&](std::vector<TargetEntry>& batch) {
        sizes.push_back(batch.size());
        for (TargetEntry& e : batch) {
            EXPECT_EQ(e.size, static_cast<std::int64_t>(got.size()));
            EXPECT_EQ(e.path, "/d/" + e.name);
            got.push_back(std::move(e.name));
        }
    });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, 1300u);
    EXPECT_EQ(got, names);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 512, 276}));
    (void)server.commands();

    // A failure of the caller's own ends the session and reaches the caller.
    ScriptedServer failing;
    failing.listing = listing;
    failing.serve();
    const ftp::EntryBatches refuse = [](std::vector<TargetEntry>&) { throw std::runtime_error("kayıt yapılamadı"); };
    EXPECT_THROW((void)ftp::list_in_batches(failing.target(), "/d", refuse), std::runtime_error);
    const Commands sent = failing.commands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Commands(sent.end() - 2, sent.end()), (Commands{"LIST", "QUIT"}));
}

// Sends `piece` whole; false once the client has gone.
bool send_piece(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Limits: 1 MiB of held entries (1 << 20), 8 MiB of reply (8 << 20) and a 1.5 s deadline. Each
// case is built to break exactly one of them.
TEST(FtpClient, ListingsOfHostileServersEndAtTheirBounds) {
    using namespace std::chrono_literals;
    const crosslink::ListingLimits limits{.max_held = 1 << 20, .max_reply = 8 << 20, .deadline = 1500ms};
    // Runs `step` until it fails (the client has gone) or a minute has passed.
    const auto for_a_minute = [](int fd, const std::function<bool(int)>& step) {
        // The minute bound ends a writer thread whose client never hangs up. Normally send_piece
        // fails first, once the client closes the data connection.
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up && step(fd)) {}
    };
    const auto many = [](std::string_view line) {
        std::string out;
        for (int i = 0; i < 1000; ++i) out += line;
        return out;
    };
    const std::string entries = many("-rw-r--r-- 1 o g 12 Mar 5 14:07 bir dosya.txt\r\n");
    const std::string totals = many("total 0\r\n");
    // Endless entries break the held-entry bound. Endless "total 0" lines give no entries, so only
    // the reply-size bound applies. A drip of one byte per 50 ms (about 30 bytes in 1.5 s) stays
    // under both sizes, so only the deadline applies.
    const struct {
        const char* what;
        std::function<void(int)> writer;
        ftp::FtpError::Kind kind;
        std::string message;
    } cases[] = {
        {"entries without end",
         [&](int fd) { for_a_minute(fd, [&](int d) { return send_piece(d, entries); }); },
         ftp::FtpError::Kind::Protocol, "Liste çok büyük: sunucunun gönderdiği girişler 1 MiB sınırını aştı."},
        {"lines that are no entries without end",
         [&](int fd) { for_a_minute(fd, [&](int d) { return send_piece(d, totals); }); },
         ftp::FtpError::Kind::Protocol, "Liste çok büyük: sunucunun yanıtı 8 MiB sınırını aştı."},
        {"a listing dripping byte by byte",
         [&](int fd) {
             for_a_minute(fd, [](int d) {
                 std::this_thread::sleep_for(50ms);
                 return send_piece(d, "-");
             });
         },
         ftp::FtpError::Kind::Timeout, "Liste 1500 milisaniyede tamamlanmadı: sunucu yanıtını bitirmedi."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.list_writer = c.writer;
        server.serve();
        const auto started = std::chrono::steady_clock::now();
        auto r = ftp::list(server.target(), "/", limits);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // a guard, not a measurement
        (void)server.commands();
    }
}

// The error message must be the server's reply line exactly. A refused PASS ends with no QUIT,
// while a refused CWD is followed by QUIT. A 5xx reply maps to Permanent and a 4xx reply to
// Temporary. The folder "yok" is sent as "/yok".
TEST(FtpClient, RefusalsCarryTheServersReplyAndEndTheSession) {
    const struct {
        const char* command;
        const char* reply;
        const char* folder;
        ftp::FtpError::Kind kind;
        Commands sent;
    } cases[] = {
        {"PASS pw", "530 Login incorrect.", "/", ftp::FtpError::Kind::Permanent, {"USER user", "PASS pw"}},
        {"CWD /yok", "550 No such directory.", "yok", ftp::FtpError::Kind::Permanent,
         {"USER user", "PASS pw", "CWD /yok", "QUIT"}},
        {"CWD /yok", "450 Busy.", "yok", ftp::FtpError::Kind::Temporary, {"USER user", "PASS pw", "CWD /yok", "QUIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedServer server;
        server.script.emplace(c.command, c.reply);
        server.serve();
        auto r = ftp::list(server.target(), c.folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.reply);
        EXPECT_EQ(server.commands(), c.sent);
    }
}

// The first CWD gets the scripted 550 and the retry gets the default 250. Binary mode (TYPE I) is
// set before the transfer. STOR carries only the file's last path component, space included.
TEST(FtpClient, UploadMakesAMissingFolderAndStoresTheBareName) {
    common::testing::TempDir tmp;
    const std::string local = tmp.path.string() + "/rapor 1.txt";
    std::ofstream(local) << "içerik";
    ScriptedServer server;
    server.script.emplace("CWD /yeni", "550 No such directory.");  // the second CWD succeeds
    server.serve();
    auto r = ftp::upload(server.target(), local, "/yeni/");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "'rapor 1.txt' FTP sunucusuna yüklendi.");
    EXPECT_EQ(server.stored(), "içerik");
    EXPECT_EQ(server.commands(), (Commands{"USER user", "PASS pw", "CWD /yeni", "MKD /yeni", "CWD /yeni", "TYPE I",
                                           "PASV", "STOR rapor 1.txt", "QUIT"}));
}

// The MKD refusal's text becomes the error, and the session still ends with QUIT.
TEST(FtpClient, FolderThatCannotBeMadeFailsTheUpload) {
    common::testing::TempDir tmp;
    const std::string local = tmp.path.string() + "/a.txt";
    std::ofstream(local) << "x";
    ScriptedServer server;
    server.script.emplace("CWD /a/b", "550 No such directory.");
    server.script.emplace("MKD /a/b", "550 Parent missing.");
    server.serve();
    auto r = ftp::upload(server.target(), local, "a/b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "550 Parent missing.");
    // no second CWD after the refused MKD
    EXPECT_EQ(server.commands(), (Commands{"USER user", "PASS pw", "CWD /a/b", "MKD /a/b", "QUIT"}));
}

// A CR/LF in the folder, an LF in the local path, a NUL in the remote path and CR/LF in the
// password must each be Refused.
TEST(FtpClient, ArgumentsWithLineBreaksAreRefusedBeforeConnecting) {
    common::testing::TempDir tmp;
    ScriptedServer server;  // never served: a connection attempt would hang in the backlog
    Target t = server.target();
    auto listed = ftp::list(t, "a\r\nDELE b");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, ftp::FtpError::Kind::Refused);
    EXPECT_EQ(ftp::upload(t, tmp.path.string() + "/x\ny", "/").error().kind, ftp::FtpError::Kind::Refused);
    // The length 4 keeps the NUL inside the string; built from the bare literal, the string would
    // end at it.
    EXPECT_EQ(ftp::download(t, std::string("/a\0b", 4), tmp.path.string() + "/d").error().kind, ftp::FtpError::Kind::Refused);
    t.secret = "pw\r\nDELE x";
    EXPECT_EQ(ftp::list(t, "/").error().kind, ftp::FtpError::Kind::Refused);
}

// The kernel completes the TCP connection in the backlog, but no 220 greeting ever arrives, so the
// 200 ms limit must give Timeout.
TEST(FtpClient, SilentServerTimesOut) {
    std::uint16_t port = 0;
    const common::UniqueFd silent = listener(port);  // connections wait in the backlog, unanswered
    ftp::Login login{"127.0.0.1", port, "user", "pw"};
    auto r = ftp::guarded<ftp::Session>([&] { return ftp::Session::open(login, std::chrono::milliseconds(200)); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ftp::FtpError::Kind::Timeout);
    EXPECT_EQ(r.error().message, "zaman aşımı");
}

// Empty text and slash-only text become "/". Trailing slashes are dropped and leading slashes
// collapse to one, but inner doubles and spaces stay ("//a//b//" → "/a//b").
TEST(FtpClient, CleanFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"}, {"/", "/"}, {"///", "/"}, {"docs", "/docs"}, {"/docs/", "/docs"}, {"//a//b//", "/a//b"}, {" x ", "/ x "}};
    for (const auto& [given, clean] : cases) EXPECT_EQ(ftp::clean_folder(given), clean) << given;
}

// The host has tabs and spaces trimmed. With the port left at its default, 21 is used, and a blank
// user name becomes "anonymous".
TEST(FtpClient, LoginDefaults) {
    Target t;
    t.host_or_path = "\thost ";
    t.username = "   ";
    auto login = ftp::login_of(t);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->host, "host");
    EXPECT_EQ(login->port, 21);
    EXPECT_EQ(login->user, "anonymous");
}

}  // namespace
