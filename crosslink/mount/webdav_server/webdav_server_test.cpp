#include "crosslink/mount/webdav_server/webdav_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/testing/raw_client.h"

namespace crosslink::mount {
namespace {

// An in-memory drive: folders map to their items; files keep their bytes.
class InMemoryDrive : public DriveEngine {
public:
    std::map<std::string, std::vector<DriveItem>> folders{{"/", {}}};
    std::map<std::string, std::string> contents;  // by "folder/name"
    std::vector<std::string> calls;
    std::string uploaded_path, uploaded_dir, uploaded_bytes;
    bool fail_download = false;
    std::mutex mutex;

    void add_folder(const std::string& parent, const std::string& name) {
        folders[parent].push_back(DriveItem{name, true, 0, "Klas\xC3\xB6r", {}});
        folders[(parent == "/" ? "" : parent) + "/" + name];
    }
    void add_file(const std::string& parent, const std::string& name, const std::string& bytes) {
        folders[parent].push_back(DriveItem{name, false, static_cast<std::int64_t>(bytes.size()),
                                            std::to_string(bytes.size()) + " B", std::make_shared<std::string>(parent)});
        contents[parent + "|" + name] = bytes;
    }
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    bool is_authenticated() override { return true; }
    common::Result<std::vector<DriveItem>> list_folder(const std::string& path, std::stop_token) override {
        std::lock_guard lock(mutex);
        calls.push_back("list " + path);
        auto it = folders.find(path);
        if (it == folders.end()) return common::failed("yok");
        return it->second;
    }
    common::Result<common::Done> download_item(const DriveItem& item, const std::string& dir, std::stop_token) override {
        std::lock_guard lock(mutex);
        calls.push_back("download " + item.name);
        last_download_dir = dir;
        if (fail_download) return common::failed("hata");
        std::ofstream(dir + "/" + item.name, std::ios::binary) << contents[*std::static_pointer_cast<std::string>(item.handle) + "|" + item.name];
        return common::Done{};
    }
    common::Result<common::Done> upload_file(const std::string& local, const std::string& dir, std::stop_token) override {
        std::lock_guard lock(mutex);
        calls.push_back("upload " + dir);
        uploaded_path = local;
        uploaded_dir = dir;
        std::ifstream in(local, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        uploaded_bytes = s.str();
        return common::Done{};
    }
    void ensure_remote_folder_recursive(const std::string&, std::stop_token) override {}
    void append_transfer_record(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) override {}
    common::Result<common::Done> run_backup_profile(const BackupProfileSpec&, const Opaque&, std::stop_token) override {
        return common::failed("");
    }

    std::string last_download_dir;
};

class WebDavServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive = std::make_shared<InMemoryDrive>();
        drive->add_folder("/", "Docs");
        drive->add_file("/", "R&D <draft>.txt", "draft");
        drive->add_file("/Docs", "a.txt", "abc");
        drive->add_file("/Docs", "rapor.pdf", std::string(200000, 'x'));
        drive->add_file("/Docs", "a/b", "bad");
        server = std::make_unique<WebDavServer>(drive, 0, std::chrono::milliseconds(300));
        server->loop_starting();
        thread = std::thread([this] { server->serve(); });
    }
    void TearDown() override {
        server->stop();
        thread.join();
    }

    // The reply to `request`, with the Date value replaced by "D".
    std::string exchange(const std::string& request, bool half_close = true) {
        common::testing::RawClient c(server->port());
        EXPECT_TRUE(c.connected());
        c.send(request);
        if (half_close) c.shutdown_write();
        bool closed = false;
        std::string reply = c.read_all(closed);
        EXPECT_TRUE(closed);
        const std::size_t date = reply.find("\r\nDate: ");
        if (date != std::string::npos) {
            const std::size_t start = date + 8, end = reply.find("\r\n", start);
            reply.replace(start, end - start, "D");
        }
        return reply;
    }
    std::string head(int code, const char* reason) {
        return "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\nServer: SkorvinDAV/1.0\r\nDate: D\r\n";
    }

    std::shared_ptr<InMemoryDrive> drive;
    std::unique_ptr<WebDavServer> server;
    std::thread thread;
};

TEST_F(WebDavServerTest, OptionsAndUnsupportedMethods) {
    EXPECT_EQ(exchange("OPTIONS /nothing/here HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"),
              head(200, "OK") +
                  "DAV: 1, 2\r\nAllow: OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, PROPFIND\r\nMS-Author-Via: DAV\r\n"
                  "Content-Length: 0\r\n\r\n");
    for (const char* method : {"HEAD", "DELETE", "MKCOL", "MOVE", "LOCK", "get"}) {
        const std::string reply = exchange(std::string(method) + " /Docs HTTP/1.0\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.0 501 ", 0), 0u) << method << reply;
    }
    EXPECT_TRUE(drive->taken_calls().empty());
}

TEST_F(WebDavServerTest, PropfindOfRootAtDepthZeroAndOfAFile) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n"
        "  <D:response>\n    <D:href>/</D:href>\n    <D:propstat>\n      <D:prop>\n"
        "        <D:displayname>Skorvin_OneDrive</D:displayname>\n"
        "        <D:resourcetype><D:collection/></D:resourcetype>\n"
        "        <D:getcontentlength>0</D:getcontentlength>\n      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n    </D:propstat>\n  </D:response>\n</D:multistatus>";
    EXPECT_EQ(exchange("PROPFIND / HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\nContent-Length: 5\r\n\r\n<x/>\n"),
              head(207, "Multi-Status") + "Content-Type: application/xml; charset=utf-8\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(drive->taken_calls().empty());

    const std::string file = exchange("PROPFIND /Docs/a.txt HTTP/1.0\r\n\r\n");
    EXPECT_NE(file.find("<D:href>/Docs/a.txt</D:href>"), std::string::npos) << file;
    EXPECT_NE(file.find("<D:resourcetype></D:resourcetype>\n        <D:getcontentlength>3<"), std::string::npos);
    EXPECT_EQ(drive->taken_calls(), std::vector<std::string>{"list /Docs"});
}

TEST_F(WebDavServerTest, PropfindOfFolderListsChildren) {
    const std::string reply = exchange("PROPFIND /?x=1 HTTP/1.0\r\n\r\n");
    EXPECT_NE(reply.find("<D:href>/Docs/</D:href>"), std::string::npos);
    EXPECT_NE(reply.find("<D:href>/R%26D%20%3Cdraft%3E.txt</D:href>"), std::string::npos);
    EXPECT_NE(reply.find("<D:displayname>R&amp;D &lt;draft&gt;.txt</D:displayname>"), std::string::npos);
    EXPECT_EQ(drive->taken_calls(), std::vector<std::string>{"list /"});
    const std::string missing = exchange("PROPFIND /nothing/here HTTP/1.0\r\nDepth: 1\r\n\r\n");
    EXPECT_NE(missing.find("<D:href>/nothing/here/</D:href>"), std::string::npos);
    EXPECT_NE(missing.find("<D:displayname>here</D:displayname>"), std::string::npos);
    EXPECT_EQ(drive->taken_calls(), (std::vector<std::string>{"list /nothing", "list /nothing/here"}));
}

TEST_F(WebDavServerTest, GetOfFilesAndTheirFailures) {
    EXPECT_EQ(exchange("GET /Docs/a.txt HTTP/1.0\r\nRange: bytes=0-0\r\n\r\n"),
              head(200, "OK") + "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_FALSE(std::filesystem::exists(drive->last_download_dir));
    const std::string big = exchange("GET /Docs/rapor.pdf HTTP/1.0\r\n\r\n");
    EXPECT_NE(big.find("Content-Type: application/pdf\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'x')),
              std::string::npos);
    drive->taken_calls();
    for (const char* target : {"/Docs", "/Docs/A.TXT", "/Docs/a%2Fb", "/Docs/.."}) {
        EXPECT_EQ(exchange(std::string("GET ") + target + " HTTP/1.0\r\n\r\n"), head(404, "Not Found") + "\r\n") << target;
    }
    for (const std::string& call : drive->taken_calls()) EXPECT_EQ(call.rfind("list ", 0), 0u) << call;
    drive->fail_download = true;
    EXPECT_EQ(exchange("GET /Docs/a.txt HTTP/1.0\r\n\r\n"), head(500, "Internal Server Error") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(drive->last_download_dir));
}

TEST_F(WebDavServerTest, GetOfRootIsTheIndexPage) {
    const std::string reply = exchange("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(reply.find("<ul><li>\xF0\x9F\x93\x81 <b>Docs</b> (Klas\xC3\xB6r)</li><li>\xF0\x9F\x93\x84 <b>R&amp;D &lt;draft&gt;.txt</b> (5 B)</li></ul></body></html>"),
              std::string::npos)
        << reply;
}

TEST_F(WebDavServerTest, PutUploadsThroughATemporaryFile) {
    EXPECT_EQ(exchange("PUT /Docs//yeni%20not.txt HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), head(201, "Created") + "\r\n");
    EXPECT_EQ(drive->uploaded_dir, "/Docs");
    EXPECT_EQ(drive->uploaded_bytes, "abc");
    EXPECT_EQ(std::filesystem::path(drive->uploaded_path).filename(), "yeni not.txt");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(drive->uploaded_path).parent_path()));
    EXPECT_EQ(exchange("PUT /bos.txt HTTP/1.0\r\n\r\n"), head(201, "Created") + "\r\n");
    EXPECT_EQ(drive->uploaded_bytes, "");
    drive->taken_calls();
    for (const char* target : {"/", "/Docs/..", "/a%2F..%2F"}) {
        EXPECT_EQ(exchange(std::string("PUT ") + target + " HTTP/1.0\r\nContent-Length: 1\r\n\r\nx"),
                  head(500, "Internal Server Error") + "\r\n")
            << target;
    }
    EXPECT_EQ(exchange("PUT /c.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
              head(500, "Internal Server Error") + "\r\n");
    EXPECT_TRUE(drive->taken_calls().empty());
}

TEST_F(WebDavServerTest, CutShortPutUploadsNothingAndServingGoesOn) {
    EXPECT_EQ(exchange("PUT /kisa.txt HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"), "");
    EXPECT_TRUE(drive->taken_calls().empty());
    EXPECT_EQ(exchange("OPTIONS / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

TEST_F(WebDavServerTest, SilentClientDoesNotBlockTheNextOne) {
    common::testing::RawClient silent(server->port());
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(exchange("OPTIONS / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

TEST_F(WebDavServerTest, ForeignHostIsRefusedBeforeTheEngine) {
    for (const char* host : {"evil.example", "evil.example:53685", "127.0.0.1.nip.io"}) {
        const std::string reply = exchange(std::string("PROPFIND / HTTP/1.1\r\nHost: ") + host + "\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u) << reply;
    }
    const std::string own = "Host: localhost:" + std::to_string(server->port()) + "\r\n";
    EXPECT_EQ(exchange("GET /Docs/a.txt HTTP/1.1\r\n" + own + "\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(drive->taken_calls(), (std::vector<std::string>{"list /Docs", "download a.txt"}));
}

TEST(WebDavServer, StopFreesThePortAtOnce) {
    auto drive = std::make_shared<InMemoryDrive>();
    auto first = std::make_unique<WebDavServer>(drive, 0);
    const std::uint16_t port = first->port();
    first->loop_starting();
    std::thread t([&] { first->serve(); });
    first->stop();
    t.join();
    first.reset();
    common::testing::RawClient refused(port);
    EXPECT_FALSE(refused.connected());
    WebDavServer again(drive, port);
    again.stop();  // no loop was started: returns at once
}

}  // namespace
}  // namespace crosslink::mount
