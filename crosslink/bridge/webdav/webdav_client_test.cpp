#include "crosslink/bridge/webdav/webdav_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/fs/unique_fd.h"
#include "common/http/test_server.h"
#include "common/testing/temp_dir.h"

namespace crosslink::webdav {
namespace {

using common::http::testing::Reply;
using common::http::testing::TestServer;
namespace fs = std::filesystem;

constexpr const char* kUnused = "https://webdav.invalid";

// A hostile server on 127.0.0.1 for one connection: once the request head has come, `write`
// is handed the socket and sends what it likes; each send reports whether the client is still
// there. The writer gives up after 60 s whatever happens.
class HostileServer {
public:
    using Send = std::function<bool(std::string_view)>;
    explicit HostileServer(std::function<void(const Send&)> write) : write_(std::move(write)) {
        listen_ = common::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listen_.get(), 1);
        socklen_t len = sizeof sa;
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() { thread_.join(); }

    Target target() const {
        Target t;
        t.provider = "webdav";
        t.host_or_path = "http://127.0.0.1:" + std::to_string(port_) + "/dav";
        return t;
    }

private:
    void serve() {
        common::UniqueFd c(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) return;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        write_([&](std::string_view data) {
            while (!data.empty()) {
                if (std::chrono::steady_clock::now() > give_up) return false;
                const ssize_t n = ::send(c.get(), data.data(), data.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        });
    }

    std::function<void(const Send&)> write_;
    common::UniqueFd listen_;
    int port_ = 0;
    std::thread thread_;
};

constexpr std::string_view kMultistatusHead =
    "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n"
    "<d:multistatus xmlns:d='DAV:'>";

class WebdavClientTest : public ::testing::Test {
protected:
    Target target() const {
        Target t;
        t.provider = "webdav";
        t.host_or_path = server.url("/dav/");
        t.username = "ali";
        t.secret = "gizli-parola";
        return t;
    }
    std::vector<std::string> files_in(const fs::path& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TestServer server;
    common::testing::TempDir dir;
};

TEST_F(WebdavClientTest, ListingSendsOnePropfindOfDepthOne) {
    server.push(Reply{.status = 207, .body = "<d:multistatus xmlns:d='DAV:'><d:response><d:href>/x</d:href>"
                                             "</d:response><d:response><d:href>/dav/Yıllık Rapor/a.txt</d:href>"
                                             "</d:response></d:multistatus>"});
    auto r = list(target(), "Yıllık Rapor/", kUnused);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].path, "/Yıllık Rapor/a.txt");

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PROPFIND");
    EXPECT_EQ(sent[0].target, "/dav/Y%C4%B1ll%C4%B1k%20Rapor");
    EXPECT_EQ(*sent[0].header("Authorization"), "Basic YWxpOmdpemxpLXBhcm9sYQ==");
    EXPECT_EQ(*sent[0].header("Depth"), "1");
    EXPECT_EQ(sent[0].header("Content-Type"), nullptr);
    EXPECT_EQ(sent[0].header("Content-Length"), nullptr);
    EXPECT_EQ(sent[0].body, "");
}

TEST_F(WebdavClientTest, ListingFollowsAFolderMovedToItsSlashForm) {
    server.push(Reply{.status = 301, .headers = {{"Location", server.url("/dav/Belgeler/")}}});
    server.push(Reply{.status = 207, .body = "<d:multistatus xmlns:d='DAV:'><d:response><d:href>/dav/Belgeler/</d:href>"
                                             "</d:response><d:response><d:href>/dav/Belgeler/a.txt</d:href>"
                                             "</d:response></d:multistatus>"});
    auto r = list(target(), "/Belgeler", kUnused);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].path, "/Belgeler/a.txt");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "PROPFIND");
    EXPECT_EQ(sent[1].target, "/dav/Belgeler/");
    EXPECT_EQ(*sent[1].header("Authorization"), *sent[0].header("Authorization"));
    EXPECT_EQ(*sent[1].header("Depth"), "1");
}

TEST_F(WebdavClientTest, ListingFailures) {
    const struct {
        int status;
        const char* text;
    } statuses[] = {
        {301, "Moved Permanently"},  // to another origin: not followed
        {401, "Kullanıcı adı veya uygulama şifresini kontrol edin."},
        {403, "Kullanıcı adı veya uygulama şifresini kontrol edin."},
        {404, "Klasör veya dosya bulunamadı."},
        {500, "Internal Server Error"},
        {599, "Sunucu isteği yerine getirmedi."},
    };
    for (const auto& c : statuses) {
        server.push(Reply{.status = c.status, .headers = {{"Location", "http://192.0.2.1/dav/"}}});
        auto r = list(target(), "/", kUnused);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, common::Error::Kind::Failed);
        EXPECT_EQ(r.error().message, "WebDAV HTTP Hatası (" + std::to_string(c.status) + "): " + c.text);
    }
    EXPECT_EQ(server.requests().size(), 6u);

    server.push(Reply{.status = 200, .body = "<html><body>login<br></body></html>"});
    EXPECT_EQ(list(target(), "/", kUnused).error().kind, common::Error::Kind::Malformed);

    Target closed = target();
    closed.host_or_path = "http://127.0.0.1:" + std::to_string(common::http::testing::closed_port());
    auto refused = list(closed, "/", kUnused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, common::Error::Kind::Failed);
    EXPECT_TRUE(refused.error().message.starts_with("WebDAV Bağlantı Hatası: ")) << refused.error().message;

    Target no_scheme = target();
    no_scheme.host_or_path = "";
    EXPECT_EQ(list(no_scheme, "/", kUnused).error().kind, common::Error::Kind::Refused);
    EXPECT_EQ(server.requests().size(), 7u);
}

TEST_F(WebdavClientTest, ListingsOfHostileServersEndAtTheirBounds) {
    using namespace std::chrono_literals;
    const ListingLimits limits{.max_held = 1 << 20, .max_reply = 8 << 20, .deadline = 1500ms};
    const std::string entry = "<d:response><d:href>/dav/dosya-adi-biraz-uzun.txt</d:href><d:propstat><d:prop>"
                              "<d:getcontentlength>1234</d:getcontentlength></d:prop></d:propstat></d:response>";
    const struct {
        const char* what;
        std::function<void(const HostileServer::Send&)> write;
        std::string message;
    } cases[] = {
        {"entries without end",
         [&](const HostileServer::Send& send) {
             if (!send(kMultistatusHead)) return;
             while (send(entry)) {}
         },
         "Liste çok büyük: sunucunun gönderdiği girişler 1 MiB sınırını aştı."},
        {"one name without end",
         [&](const HostileServer::Send& send) {
             if (!send(kMultistatusHead) || !send(entry) || !send("<d:response><d:href>/")) return;
             while (send(std::string(4096, 'a'))) {}
         },
         "Liste çok büyük: sunucunun gönderdiği girişler 1 MiB sınırını aştı."},
        {"white space without end",
         [&](const HostileServer::Send& send) {
             if (!send(kMultistatusHead)) return;
             while (send(std::string(4096, ' '))) {}
         },
         "Liste çok büyük: sunucunun yanıtı 8 MiB sınırını aştı."},
        {"a reply dripping byte by byte",
         [&](const HostileServer::Send& send) {
             if (!send(kMultistatusHead)) return;
             while (send(" ")) std::this_thread::sleep_for(50ms);
         },
         "WebDAV Bağlantı Hatası: Liste 1500 milisaniyede tamamlanmadı: sunucu yanıtını bitirmedi."},
        {"a refusal without end",
         [&](const HostileServer::Send& send) {
             if (!send("HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n")) return;
             while (send(std::string(4096, 'x'))) {}
         },
         "WebDAV HTTP Hatası (403): Kullanıcı adı veya uygulama şifresini kontrol edin."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileServer hostile(c.write);
        const auto started = std::chrono::steady_clock::now();
        auto r = list(hostile.target(), "/", kUnused, limits);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, common::Error::Kind::Failed);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // a guard, not a measurement
    }
}

TEST_F(WebdavClientTest, UploadMakesTheLastFolderLevelThenPutsTheFile) {
    const std::string local = dir.file("Yıl #1?.txt");
    common::testing::write_text(local, "içerik");
    server.push(Reply{.status = 405});  // the folder exists
    server.push(Reply{.status = 201});
    auto r = upload(target(), local, "Yedek/2024/", kUnused);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "'Yıl #1?.txt' WebDAV/Yandex hedefine yüklendi.");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "MKCOL");
    EXPECT_EQ(sent[0].target, "/dav/Yedek/2024");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].target, "/dav/Yedek/2024/Y%C4%B1l%20%231%3F.txt");
    EXPECT_EQ(*sent[1].header("Content-Length"), std::to_string(std::string("içerik").size()));
    EXPECT_EQ(sent[1].header("Content-Type"), nullptr);
    EXPECT_EQ(sent[1].body, "içerik");
    EXPECT_EQ(*sent[1].header("Authorization"), "Basic YWxpOmdpemxpLXBhcm9sYQ==");

    // At the root: no folder creation; a zero-byte file says so.
    const std::string empty = dir.file("empty");
    common::testing::write_text(empty, "");
    server.push(Reply{.status = 204});
    ASSERT_TRUE(upload(target(), empty, "//", kUnused));
    sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].method, "PUT");
    EXPECT_EQ(sent[2].target, "/dav/empty");
    EXPECT_EQ(*sent[2].header("Content-Length"), "0");
}

TEST_F(WebdavClientTest, UploadFailures) {
    const std::string local = dir.file("a.txt");
    common::testing::write_text(local, "x");
    server.push(Reply{.status = 409});  // MKCOL: a level above is missing
    server.push(Reply{.status = 409});  // PUT
    auto r = upload(target(), local, "/yok/alt", kUnused);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, common::Error::Kind::Failed);
    EXPECT_EQ(r.error().message, "WebDAV yükleme hatası: HTTP Error 409: Conflict");

    // A file that cannot be read is raised after the folder creation, before any PUT.
    auto missing = upload(target(), dir.file("missing.txt"), "/x", kUnused);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, common::Error::Kind::Os);
    EXPECT_EQ(missing.error().err_no, ENOENT);
    EXPECT_EQ(missing.error().path, dir.file("missing.txt"));
    auto folder = upload(target(), dir.path.string(), "/", kUnused);
    EXPECT_EQ(folder.error().err_no, EISDIR);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].method, "MKCOL");

    // A redirect answering the PUT is not followed.
    server.push(Reply{.status = 307, .headers = {{"Location", server.url("/other")}}});
    auto moved = upload(target(), local, "/", kUnused);
    EXPECT_EQ(moved.error().message, "WebDAV yükleme hatası: HTTP Error 307: Temporary Redirect");
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(WebdavClientTest, DownloadReplacesTheFileOnlyWhenComplete) {
    const fs::path dest = dir.path / "yeni" / "alt" / "rapor.pdf";
    server.push(Reply{.status = 404});
    auto missing = download(target(), "/Belgeler/rapor.pdf", dest.string(), kUnused);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "WebDAV indirme hatası: HTTP Error 404: Not Found");
    EXPECT_FALSE(fs::exists(dir.path / "yeni"));  // nothing created before a success

    server.push(Reply{.status = 200, .body = "first"});
    auto r = download(target(), "Belgeler/rapor.pdf", dest.string(), kUnused);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "'rapor.pdf' indirildi.");
    EXPECT_EQ(common::testing::read_text(dest.string()), "first");
    EXPECT_EQ(server.requests().back().target, "/dav/Belgeler/rapor.pdf");

    // A cut transfer keeps the earlier file and leaves no temporary file.
    server.push(Reply{.status = 200, .body = std::string(200000, 'x'), .mode = Reply::Mode::DropMidBody});
    auto cut = download(target(), "/Belgeler/rapor.pdf", dest.string(), kUnused);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("WebDAV indirme hatası: ")) << cut.error().message;
    EXPECT_EQ(common::testing::read_text(dest.string()), "first");
    EXPECT_EQ(files_in(dest.parent_path()), std::vector<std::string>{"rapor.pdf"});
}

TEST_F(WebdavClientTest, DownloadFollowsRedirectsWithoutCredentials) {
    server.push(Reply{.status = 302, .headers = {{"Location", server.url("/signed/blob?sig=1")}}});
    server.push(Reply{.status = 200, .body = "data"});
    const std::string dest = dir.file("f.bin");
    ASSERT_TRUE(download(target(), "/f.bin", dest, kUnused));
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].header("Authorization"), nullptr);
    EXPECT_EQ(sent[1].target, "/signed/blob?sig=1");
    EXPECT_EQ(sent[1].header("Authorization"), nullptr);
    EXPECT_EQ(common::testing::read_text(dest), "data");

    // A folder in the way of the destination is reported, not raised.
    fs::create_directories(dir.path / "busy");
    server.push(Reply{.status = 200, .body = "data"});
    auto blocked = download(target(), "/f.bin", (dir.path / "busy").string(), kUnused);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, common::Error::Kind::Failed);
    EXPECT_EQ(files_in(dir.path), (std::vector<std::string>{"busy", "f.bin"}));
}

TEST_F(WebdavClientTest, YandexTargetsUseTheGivenEndpoint) {
    Target yandex = target();
    yandex.provider = "yandex_disk";
    yandex.host_or_path = "https://ignored.invalid/";
    server.push(Reply{.status = 207, .body = "<multistatus xmlns='DAV:'/>"});
    auto r = list(yandex, "/", server.url("/yx").c_str());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(server.requests().back().target, "/yx/");
}

}  // namespace
}  // namespace crosslink::webdav
