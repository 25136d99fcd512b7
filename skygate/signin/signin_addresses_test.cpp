// The state value, the two authorize addresses and what the loopback sign-in takes from the
// settings.
#include <gtest/gtest.h>

#include <set>

#include "common/text/url.h"
#include "skygate/signin/authorize_urls.h"
#include "skygate/signin/callback_state.h"
#include "skygate/signin/loopback_setup.h"
#include "common/testing/temp_dir.h"

using namespace skygate::signin;
namespace engine = skygate::engine;
using Json = nlohmann::ordered_json;

TEST(CallbackState, ThirtyTwoLowerHexDigitsAndFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string s = new_callback_state();
        ASSERT_EQ(s.size(), 32u) << s;
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(AuthorizeUrls, LoopbackParametersInOrderAndFormEncoded) {
    engine::Endpoints e;
    e.auth_url = "https://idp.test/common/oauth2/v2.0/authorize";
    const std::string url = loopback_authorize_url(e, "my-app", "http://localhost:53682/", "0123abcd");
    EXPECT_EQ(url,
              "https://idp.test/common/oauth2/v2.0/authorize?client_id=my-app&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A53682%2F&response_mode=query"
              "&scope=Files.Read+Files.ReadWrite+Files.Read.All+Files.ReadWrite.All+offline_access"
              "&state=0123abcd&prompt=select_account");
    // The configured address travels as configured, whatever it holds.
    EXPECT_NE(loopback_authorize_url(e, "id", "http://127.0.0.1:8080/cb?x=1 y", "s")
                  .find("redirect_uri=http%3A%2F%2F127.0.0.1%3A8080%2Fcb%3Fx%3D1+y&"),
              std::string::npos);
}

TEST(AuthorizeUrls, NativeClientAddress) {
    engine::Endpoints e;
    EXPECT_EQ(native_login_url(e), e.auth_url + "?client_id=" + std::string(engine::native_client_id()) +
                                       "&scope=Files.ReadWrite+Files.ReadWrite.All+Sites.Read.All+offline_access"
                                       "&response_type=code&prompt=select_account"
                                       "&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%2Fnativeclient");
}

TEST(LoopbackSetup, SettingsTable) {
    struct Case {
        const char* settings;
        std::string client_id;
        std::string redirect_uri;
        int port;
    } cases[] = {
        {"{}", std::string(engine::default_client_id()), "http://localhost:53682/", 53682},
        {R"({"client_id": "  \t ", "redirect_uri": ""})", std::string(engine::default_client_id()), "http://localhost:53682/", 53682},
        {R"({"client_id": " mine ", "redirect_uri": "  http://localhost:8080/any/path  "})", "mine",
         "http://localhost:8080/any/path", 8080},
        {R"({"redirect_uri": "http://localhost/"})", std::string(engine::default_client_id()), "http://localhost/", 53682},
        {R"({"redirect_uri": "http://localhost:0/"})", std::string(engine::default_client_id()), "http://localhost:0/", 53682},
        {R"({"client_id": 7, "redirect_uri": null})", std::string(engine::default_client_id()), "http://localhost:53682/", 53682},
    };
    for (const auto& c : cases) {
        common::testing::TempDir dir;
        engine::SettingsStore store(dir.file("settings.json"), {std::string(engine::default_client_id()), "http://localhost:53682/"});
        store.save(Json::parse(c.settings));
        const LoopbackSetup s = loopback_setup(store, engine::Endpoints{});
        EXPECT_EQ(s.client_id, c.client_id) << c.settings;
        EXPECT_EQ(s.redirect_uri, c.redirect_uri) << c.settings;
        EXPECT_EQ(s.port, c.port) << c.settings;
    }
}

TEST(LoopbackSetup, UnreadablePortIsAnError) {
    EXPECT_THROW(callback_port("http://localhost:abc/"), common::url::UrlError);
    EXPECT_THROW(callback_port("http://localhost:70000/"), common::url::UrlError);
    EXPECT_EQ(callback_port("http://[::1]:8081/"), 8081);
}
