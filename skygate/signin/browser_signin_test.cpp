// The whole browser sign-in call: the browser stand-in answers from another thread the way
// a browser redirected by the identity provider would.
#include "common/testing/result_text.h"
#include "skygate/signin/browser_signin.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/text/url.h"
#include "skygate/signin/tests/signin_test_support.h"

using namespace skygate::signin;
using common::testing::shown_text;
namespace engine = skygate::engine;
using skygate::testing::FakeTokenEndpoint;
using skygate::testing::free_port;
using skygate::testing::listening;
using skygate::testing::raw_get;
using skygate::testing::TestEngine;
using Json = nlohmann::ordered_json;

namespace {

void use_redirect(TestEngine& t, const std::string& redirect_uri) {
    t.engine->settings().save(Json{{"redirect_uri", redirect_uri}});
}

// Opens "the browser": remembers the address and, on its own thread, sends the requests
// that `answer` makes from it to the callback port.
struct Browser {
    int port = 0;
    std::function<std::vector<std::string>(const common::url::Pairs& query)> answer;
    std::vector<std::string> opened;
    std::vector<std::string> replies;
    std::thread thread;

    BrowserOpener opener() {
        return [this](const std::string& url) {
            opened.push_back(url);
            if (!answer) return;
            auto query = common::url::parse_query(common::url::split(url).query);
            thread = std::thread([this, query] {
                for (const auto& target : answer(query)) replies.push_back(raw_get(static_cast<std::uint16_t>(port), target));
            });
        };
    }
    ~Browser() {
        if (thread.joinable()) thread.join();
    }
};

std::string state_of(const common::url::Pairs& q) { return common::url::first_value(q, "state").value_or(""); }

}  // namespace

TEST(BrowserSignIn, CodeRedeemedAfterAnIconRequest) {
    FakeTokenEndpoint idp;
    idp.queue(200, R"({"access_token": "at-1", "refresh_token": "rt-1", "expires_in": 3600})");
    TestEngine t(idp.url());
    Browser b;
    b.port = free_port();
    use_redirect(t, "http://localhost:" + std::to_string(b.port) + "/cb");
    b.answer = [](const common::url::Pairs& q) {
        return std::vector<std::string>{"/favicon.ico", "/cb?code=the-code&state=" + state_of(q)};
    };
    const auto r = authenticate_interactive_browser(t.engine, 30, b.opener());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(shown_text(r), "Microsoft OneDrive hesabına başarıyla bağlanıldı!");
    ASSERT_EQ(b.opened.size(), 1u);
    const auto q = common::url::parse_query(common::url::split(b.opened[0]).query);
    EXPECT_EQ(common::url::first_value(q, "redirect_uri").value_or(""), "http://localhost:" + std::to_string(b.port) + "/cb");
    EXPECT_EQ(state_of(q).size(), 32u);
    EXPECT_EQ(t.engine->tokens().current()->value("auth_client_id", ""), std::string(engine::default_client_id()));
    ASSERT_EQ(idp.bodies().size(), 1u);
    EXPECT_NE(idp.bodies()[0].find("&code=the-code&"), std::string::npos);
}

TEST(BrowserSignIn, RecordedErrorsBecomeTheResult) {
    struct Case {
        std::function<std::string(const std::string& state)> target;
        std::string message;
    } cases[] = {
        {[](const std::string& s) { return "/?error=access_denied&error_description=No+way&state=" + s; },
         "Microsoft OAuth Hatası: No way"},
        {[](const std::string& s) { return "/?code=c&state=" + s + "0"; }, "Microsoft OAuth Hatası: state_mismatch"},
    };
    for (const auto& c : cases) {
        TestEngine t;
        Browser b;
        b.port = free_port();
        use_redirect(t, "http://127.0.0.1:" + std::to_string(b.port) + "/");
        b.answer = [&](const common::url::Pairs& q) { return std::vector<std::string>{c.target(state_of(q))}; };
        const auto r = authenticate_interactive_browser(t.engine, 30, b.opener());
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(shown_text(r), c.message);
    }
}

TEST(BrowserSignIn, PortTakenOpensNoBrowser) {
    TestEngine t;
    common::net::HttpServer other("127.0.0.1", 0);
    use_redirect(t, "http://localhost:" + std::to_string(other.port()) + "/");
    Browser b;
    const auto r = authenticate_interactive_browser(t.engine, 30, b.opener());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(shown_text(r), "Yerel doğrulama portu (" + std::to_string(other.port()) +
                             ") açılamadı: adres kullanımda. Lütfen 'Cihaz Kodu ile Bağlan' seçeneğini "
                             "kullanın.");
    EXPECT_TRUE(b.opened.empty());
}

TEST(BrowserSignIn, NoTimeLeftAndThePortIsFreeAfterwards) {
    TestEngine t;
    const int port = free_port();
    use_redirect(t, "http://localhost:" + std::to_string(port) + "/");
    for (double limit : {0.0, -5.0, 0.2}) {
        Browser b;
        const auto r = authenticate_interactive_browser(t.engine, limit, b.opener());
        EXPECT_EQ(shown_text(r), "Tarayıcı üzerinden giriş süresi doldu veya iptal edildi.") << limit;
        EXPECT_EQ(b.opened.size(), 1u);
        // Closed by the call: nobody listens on the port any more.
        EXPECT_FALSE(listening(port));
    }
}

TEST(BrowserSignIn, BadPortInTheRedirectAddressIsThrown) {
    TestEngine t;
    use_redirect(t, "http://localhost:99999/");
    Browser b;
    EXPECT_THROW(authenticate_interactive_browser(t.engine, 1, b.opener()), common::url::UrlError);
    EXPECT_TRUE(b.opened.empty());
}
