// The callback server's answers, byte for byte, and what each callback records.
#include "skygate/signin/oauth_callback_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/net/reply_test_support.h"
#include "skygate/signin/browser_signin.h"
#include "skygate/signin/tests/signin_test_support.h"

using namespace skygate::signin;
namespace engine = skygate::engine;
using skygate::testing::FakeTokenEndpoint;
using skygate::testing::raw_exchange;
using skygate::testing::raw_get;
using skygate::testing::TestEngine;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kState = "0123456789abcdef0123456789abcdef";
const std::string kTokens = R"({"token_type": "Bearer", "expires_in": 3600, "access_token": "at-9", "refresh_token": "rt-9"})";

// What the context recorded: a redeemed code, or the failure's text.
bool redeemed(const OAuthCallbackContext& ctx) {
    const auto outcome = ctx.outcome();
    return outcome && outcome->ok();
}
std::optional<std::string> recorded_error(const OAuthCallbackContext& ctx) {
    const auto outcome = ctx.outcome();
    if (!outcome || outcome->ok()) return std::nullopt;
    return outcome->error().message;
}

// One sign-in's callback server, served by the loop on its own thread.
struct CallbackServer {
    FakeTokenEndpoint idp;
    TestEngine engine;
    std::shared_ptr<OAuthCallbackContext> ctx = std::make_shared<OAuthCallbackContext>();
    std::thread loop;

    // `token_url`: where codes are redeemed; the scripted endpoint when none is given.
    explicit CallbackServer(std::optional<std::string> token_url = std::nullopt)
        : engine(token_url.value_or(idp.url())) {
        ctx->client_id = "app-id";
        ctx->redirect_uri = "http://localhost:53682/";
        ctx->state = kState;
        ctx->timeout_sec = 60;
        ctx->identity_host = "idp.test";
        ctx->engine_ref = engine.engine;
        ctx->httpd = std::make_shared<common::net::HttpServer>("127.0.0.1", 0);
        ctx->port = ctx->httpd->port();
        loop = std::thread([c = ctx] { serve_callbacks(c); });
    }
    ~CallbackServer() {
        ctx->httpd->close();
        loop.join();
    }
    std::uint16_t port() const { return static_cast<std::uint16_t>(ctx->port); }
    std::string get(const std::string& target) { return common::net::testing::mask_date(raw_get(port(), target)); }
    std::string callback(const std::string& query) { return get("/?" + query); }
};

const std::string kEmpty = "HTTP/1.0 204 No Content\r\nServer: LoopbackHTTP/1.0\r\nDate: *\r\n\r\n";
const std::string kPageHead =
    "HTTP/1.0 200 OK\r\nServer: LoopbackHTTP/1.0\r\nDate: *\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<!DOCTYPE html>\n";

}  // namespace

TEST(CallbackHandler, RequestsThatAreNotTheCallbackChangeNothing) {
    CallbackServer s;
    for (const char* target : {"/favicon.ico", "/favicon.ico?code=c&state=0123456789abcdef0123456789abcdef", "/",
                               "/?code=&state=x", "/cb?state=x&other=1", "/?code"}) {
        EXPECT_EQ(s.get(target), kEmpty) << target;
    }
    const std::string post = raw_exchange(s.port(), "POST /?code=c HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(post.starts_with("HTTP/1.0 501 Unsupported method ('POST')\r\n")) << post;
    EXPECT_EQ(post.find("Content-Length: 0"), std::string::npos);
    const std::string head = raw_exchange(s.port(), "HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.0 501 Unsupported method ('HEAD')\r\n")) << head;
    EXPECT_TRUE(raw_exchange(s.port(), "GARBAGE\r\n\r\n").starts_with("HTTP/1.0 400 ")) ;
    EXPECT_FALSE(s.ctx->is_set());
    EXPECT_FALSE(redeemed(*s.ctx));
    EXPECT_FALSE(recorded_error(*s.ctx));
    EXPECT_TRUE(s.idp.bodies().empty());
}

TEST(CallbackHandler, StateMustMatchExactly) {
    const std::string wrong_case = "0123456789ABCDEF0123456789abcdef";
    for (std::string query : {std::string("code=c"), std::string("code=c&state=0123456789abcdef0123456789abcdee"),
                              "code=c&state=" + wrong_case, std::string("error=access_denied&state=x")}) {
        CallbackServer s;
        const std::string reply = s.callback(query);
        EXPECT_TRUE(reply.starts_with(kPageHead)) << reply;
        EXPECT_NE(reply.find(">Microsoft OAuth Girişi İptal Edildi veya Hata Oluştu</h2>"), std::string::npos);
        EXPECT_NE(reply.find(">Detay: state_mismatch</p>"), std::string::npos);
        EXPECT_NE(reply.find("#E5989B"), std::string::npos);
        EXPECT_TRUE(s.ctx->is_set());
        EXPECT_EQ(recorded_error(*s.ctx).value_or(""), "state_mismatch");
        EXPECT_TRUE(s.idp.bodies().empty()) << "a code with a wrong state must not be redeemed";
    }
}

TEST(CallbackHandler, ProviderErrorsAreRecordedAndShownEscaped) {
    struct Case {
        std::string query;
        std::string recorded;
        std::string shown;
    } cases[] = {
        {"error=access_denied&error_description=The+user+said+%3Cb%3Eno%3C%2Fb%3E+%26+left", "The user said <b>no</b> & left",
         "Detay: The user said &lt;b&gt;no&lt;/b&gt; &amp; left"},
        {"error=access_denied", "access_denied", "Detay: access_denied"},
        {"code=c&error=server_error&error_description=", "server_error", "Detay: server_error"},
    };
    for (const auto& c : cases) {
        CallbackServer s;
        const std::string reply = s.callback(c.query + "&state=" + kState);
        EXPECT_NE(reply.find(">" + c.shown + "</p>"), std::string::npos) << reply;
        EXPECT_EQ(recorded_error(*s.ctx).value_or(""), c.recorded);
        EXPECT_TRUE(s.ctx->is_set());
        EXPECT_TRUE(s.idp.bodies().empty());
    }
}

TEST(CallbackHandler, CodeRedeemedAndTokensStored) {
    CallbackServer s;
    s.idp.queue(200, kTokens);
    const std::string reply = s.get(std::string("/any/path?code=c%2B1&code=second&state=") + kState);
    EXPECT_TRUE(reply.starts_with(kPageHead)) << reply;
    EXPECT_EQ(reply.find("Content-Length"), std::string::npos);
    EXPECT_NE(reply.find("<h2 style=\"color:#99D5C9;font-weight:400;margin-top:0;\">✓ Skorvin Duzar — Microsoft "
                         "OneDrive Bağlantısı Başarıyla Kuruldu</h2>"),
              std::string::npos);
    EXPECT_NE(reply.find("<code>idp.test</code>"), std::string::npos);
    EXPECT_NE(reply.find("<code>127.0.0.1:" + std::to_string(s.port()) + "</code>"), std::string::npos);
    EXPECT_EQ(reply.find("at-9"), std::string::npos);
    EXPECT_TRUE(s.ctx->is_set());
    EXPECT_TRUE(redeemed(*s.ctx));
    ASSERT_EQ(s.idp.bodies().size(), 1u);
    EXPECT_EQ(s.idp.bodies()[0],
              "client_id=app-id&scope=Files.Read+Files.ReadWrite+Files.Read.All+Files.ReadWrite.All+offline_access"
              "&code=c%2B1&redirect_uri=http%3A%2F%2Flocalhost%3A53682%2F&grant_type=authorization_code");
    const Json& stored = *s.engine.engine->tokens().current();
    EXPECT_EQ(stored["access_token"], "at-9");
    EXPECT_EQ(stored["refresh_token"], "rt-9");
    EXPECT_EQ(stored["auth_client_id"], "app-id");
    EXPECT_TRUE(stored.contains("expires_at"));
}

TEST(CallbackHandler, CodeNotRedeemed) {
    struct Case {
        int status;
        std::string body;
        std::string recorded;
        std::string shown;
    } cases[] = {
        {400, R"({"error": "invalid_grant", "error_description": "<AADSTS70000>"})",
         R"({"error": "invalid_grant", "error_description": "<AADSTS70000>"})",
         "Detay: {&quot;error&quot;: &quot;invalid_grant&quot;, &quot;error_description&quot;: &quot;&lt;AADSTS70000&gt;&quot;}"},
        {200, R"({"token_type": "Bearer", "refresh_token": "rt-secret"})", "{'token_type': 'Bearer', 'refresh_token': '***'}",
         "Detay: {&#x27;token_type&#x27;: &#x27;Bearer&#x27;, &#x27;refresh_token&#x27;: &#x27;***&#x27;}"},
        {403, R"({"access_token": "at-secret"})", "{'access_token': '***'}", ""},
    };
    for (const auto& c : cases) {
        CallbackServer s;
        s.idp.queue(c.status, c.body);
        const std::string reply = s.callback(std::string("code=c&state=") + kState);
        EXPECT_NE(reply.find(">⚠ Microsoft Token Alınamadı</h2>"), std::string::npos) << reply;
        EXPECT_NE(reply.find(">Lütfen Skorvin Duzar içerisinden 'Cihaz Kodu (" + std::string(engine::device_login_short()) +
                             ")' yöntemini deneyin.<br><br>Detay: "),
                  std::string::npos)
            << reply;
        if (!c.shown.empty()) {
            EXPECT_NE(reply.find(c.shown + "</p>"), std::string::npos) << reply;
        }
        EXPECT_EQ(reply.find("secret"), std::string::npos);
        EXPECT_EQ(recorded_error(*s.ctx).value_or(""), c.recorded);
        EXPECT_TRUE(s.ctx->is_set());
        EXPECT_FALSE(s.engine.engine->tokens().is_authenticated());
    }
}

TEST(CallbackHandler, UnreachableTokenEndpoint) {
    CallbackServer s("http://127.0.0.1:9/token");
    const std::string reply = s.callback(std::string("code=c&state=") + kState);
    EXPECT_NE(reply.find(">⚠ Microsoft Token Alınamadı</h2>"), std::string::npos) << reply;
    ASSERT_TRUE(recorded_error(*s.ctx));
    EXPECT_FALSE(recorded_error(*s.ctx)->empty());
    EXPECT_TRUE(s.ctx->is_set());
}

TEST(CallbackHandler, FailedSaveEndsTheSignInAsAFailure) {
    CallbackServer s;
    // The token file's place is taken by a folder: the save cannot replace it.
    std::filesystem::create_directory(s.engine.dir.file("onedrive_token.json"));
    std::ofstream(s.engine.dir.file("onedrive_token.json") + "/keep") << "x";
    s.idp.queue(200, kTokens);
    const std::string reply = s.callback(std::string("code=c&state=") + kState);
    EXPECT_NE(reply.find(">Microsoft OAuth Girişi İptal Edildi veya Hata Oluştu</h2>"), std::string::npos) << reply;
    EXPECT_TRUE(s.ctx->is_set());
    EXPECT_FALSE(redeemed(*s.ctx));
    ASSERT_TRUE(recorded_error(*s.ctx));
    EXPECT_NE(recorded_error(*s.ctx)->find("onedrive_token.json"), std::string::npos) << *recorded_error(*s.ctx);
    EXPECT_EQ(recorded_error(*s.ctx)->find("at-9"), std::string::npos);
}

TEST(CallbackHandler, PageThatCannotBeWrittenStillEndsTheWait) {
    CallbackServer s;
    s.idp.queue(200, kTokens);
    skygate::testing::CloseMarkingClient browser(s.port());
    // The browser goes away while the code is being redeemed.
    s.idp.on_post([&] { browser.reset(); });
    browser.send(std::string("GET /?code=c&state=") + kState + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(s.ctx->wait(20));
    EXPECT_TRUE(redeemed(*s.ctx));
    EXPECT_TRUE(s.engine.engine->tokens().is_authenticated());
}
