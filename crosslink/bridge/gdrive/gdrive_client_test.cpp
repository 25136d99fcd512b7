/*
 * Runs list and upload against a local TestServer. Replies are queued with push before each call
 * and the requests it received are read back afterwards. The fixture's default token has white
 * space around it, so every request also checks that the token is stripped. A fresh fixture per
 * test means the request counts start at zero.
 */
#include "crosslink/bridge/gdrive/gdrive_client.h"

#include <gtest/gtest.h>

#include "common/http/test_server.h"
#include "common/testing/temp_dir.h"
#include "crosslink/bridge/gdrive/multipart.h"

namespace crosslink::gdrive {
namespace {

using common::http::testing::Reply;
using common::http::testing::TestServer;

class GdriveClientTest : public ::testing::Test {
protected:
    Target target(std::string token = "  ya29.token \n") const {
        Target t;
        t.provider = "google_drive";
        t.secret = std::move(token);
        return t;
    }
    // server.url("/") ends in "/". Dropping it gives a base address in the form list_address
    // expects.
    std::string base() const {
        std::string url = server.url("/");
        url.pop_back();
        return url;
    }

    TestServer server;
    common::testing::TempDir dir;
};

TEST_F(GdriveClientTest, ListingSendsTheTokenAndTheFixedQuery) {
    server.push(Reply{.body = R"({"files": [{"id": "1", "name": "a.txt", "size": "3"}]})"});
    auto r = list(target(), base());
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 1u);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target,
              "/drive/v3/files?q=trashed%20%3D%20false&pageSize=100&fields=files(id,name,mimeType,size,modifiedTime)");
    EXPECT_EQ(*sent[0].header("Authorization"), "Bearer ya29.token");

    // Whatever the status and whatever error JSON the server sends, the message only echoes the
    // status number.
    for (int status : {401, 404, 500}) {
        server.push(Reply{.status = status, .body = R"({"error": {"code": 401, "message": "Invalid Credentials"}})"});
        EXPECT_EQ(list(target(), base()).error().message,
                  "Google Drive API Hatası (" + std::to_string(status) + "): Token süresi dolmuş veya geçersiz.");
    }
    // A non-JSON 200 body is Failed, with the connection-error prefix added by list.
    server.push(Reply{.body = "not json"});
    auto bad = list(target(), base());
    EXPECT_EQ(bad.error().kind, common::Error::Kind::Failed);
    EXPECT_TRUE(bad.error().message.starts_with("Google Drive Bağlantı Hatası: ")) << bad.error().message;
}

TEST_F(GdriveClientTest, TokenGoesNowhereElse) {
    auto empty = list(target(" \t"), base());
    EXPECT_EQ(empty.error().message, "Google Drive erişim anahtarı (Bearer Token) boş.");
    // A plain-http non-loopback host, an ftp scheme and a schemeless host are all Refused. upload
    // is refused even though "x" does not exist, because the base address is checked before the
    // file is read.
    for (const char* elsewhere : {"http://www.googleapis.com", "ftp://127.0.0.1", "www.googleapis.com"}) {
        EXPECT_EQ(list(target(), elsewhere).error().kind, common::Error::Kind::Refused) << elsewhere;
        EXPECT_EQ(upload(target(), dir.file("x"), elsewhere).error().kind, common::Error::Kind::Refused) << elsewhere;
    }
    // A redirect is the reply, never followed with the token.
    server.push(Reply{.status = 302, .headers = {{"Location", "http://127.0.0.2:1/steal"}}});
    EXPECT_FALSE(list(target(), base()));
    // One request in total means none of the refused calls above reached the server, and the 302
    // was not followed.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GdriveClientTest, UploadSendsOneMultipartPost) {
    const std::string local = dir.file("Çizim.png");
    common::testing::write_text(local, std::string("\x89PNG\0\r\n", 7));
    server.push(Reply{.body = R"({"id": "new"})"});
    auto r = upload(target(), local, base());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "'Çizim.png' Google Drive'a yüklendi.");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/upload/drive/v3/files?uploadType=multipart");
    EXPECT_EQ(*sent[0].header("Authorization"), "Bearer ya29.token");
    EXPECT_EQ(*sent[0].header("Content-Type"), "multipart/related; boundary=" + std::string(kBoundary));
    const std::string body = multipart_body(R"({"name": "\u00c7izim.png"})", "image/png", std::string("\x89PNG\0\r\n", 7));
    EXPECT_EQ(sent[0].body, body);
    EXPECT_EQ(*sent[0].header("Content-Length"), std::to_string(body.size()));

    server.push(Reply{.status = 401});
    EXPECT_EQ(upload(target(), local, base()).error().message, "Google Drive yükleme hatası: HTTP Error 401: Unauthorized");
    // The empty token is sent as it is and the refusal reported.
    server.push(Reply{.status = 401});
    EXPECT_FALSE(upload(target(""), local, base()));
    EXPECT_EQ(*server.requests().back().header("Authorization"), "Bearer");

    // The missing file fails before sending: the count stays at 3 (the success and the two 401
    // uploads).
    auto missing = upload(target(), dir.file("yok.txt"), base());
    EXPECT_EQ(missing.error().kind, common::Error::Kind::Os);
    EXPECT_EQ(missing.error().err_no, ENOENT);
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace crosslink::gdrive
