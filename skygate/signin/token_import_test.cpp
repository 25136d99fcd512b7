#include "skygate/signin/token_import.h"

#include <gtest/gtest.h>

#include "common/testing/result_text.h"
#include "skygate/signin/tests/signin_test_support.h"

using namespace skygate::signin;
using common::testing::shown_text;
using skygate::testing::FakeTokenEndpoint;
using skygate::testing::TestEngine;
using Json = nlohmann::ordered_json;

namespace {
const char* kJsonOk = "OneDrive erişim anahtarı (Token) başarıyla içe aktarıldı.";
const char* kBareOk = "Erişim anahtarı (Bearer Token) kaydedildi.";
const char* kNoMember = "JSON içinde 'access_token' alanı bulunamadı.";
}  // namespace

TEST(TokenImport, JsonTexts) {
    struct Case {
        std::string text;
        std::string message;
        std::string stored;  // the token map afterwards ("" when nothing was stored)
    } cases[] = {
        {R"(  {"access_token": "a", "refresh_token": "r", "expires_at": 5} )", kJsonOk,
         R"({"access_token":"a","refresh_token":"r","expires_at":5})"},
        {R"({"access_token": "a", "auth_client_id": "mine", "expires_at": 0})", kJsonOk,
         R"({"access_token":"a","auth_client_id":"mine","expires_at":0})"},
        {R"({"access_token": "outer", "token": "{\"access_token\": \"inner\", \"expires_at\": 1}"})", kJsonOk,
         R"({"access_token":"inner","expires_at":1})"},
        {R"({"access_token": "outer", "token": "{\"refresh_token\": \"r\"}"})", kNoMember, ""},
        {R"({"access_token": "outer", "expires_at": 2, "token": "plain"})", kJsonOk,
         R"({"access_token":"outer","expires_at":2,"token":"plain"})"},
        {R"({"access_token": "", "expires_at": 3, "token": {"access_token": "x"}})", kJsonOk,
         R"({"access_token":"","expires_at":3,"token":{"access_token":"x"}})"},
        {R"({"refresh_token": "r"})", kNoMember, ""},
        {R"({"access_token": "a)", "Token ayrıştırma hatası: Unterminated string starting at: line 1 column 18 (char 17)", ""},
        {R"({"access_token": "a", "token": "{broken"})",
         "Token ayrıştırma hatası: Expecting property name enclosed in double quotes: line 1 column 2 (char 1)", ""},
        {R"({"access_token": "a", "expires_in": "soon"})",
         "Token ayrıştırma hatası: invalid literal for int() with base 10: 'soon'", ""},
        {" \n\t ", "Lütfen geçerli bir JSON token veya erişim anahtarı girin.", ""},
    };
    for (const auto& c : cases) {
        TestEngine t;
        const auto r = import_raw_token_json(*t.engine, c.text);
        EXPECT_EQ(shown_text(r), c.message) << c.text;
        EXPECT_EQ(r.ok(), c.message == kJsonOk) << c.text;
        const Json& stored = *t.engine->tokens().current();
        EXPECT_EQ(stored.empty() ? "" : stored.dump(), c.stored) << c.text;
    }
}

TEST(TokenImport, AnythingElseIsABareTokenForThreeThousandFiveHundredSeconds) {
    for (std::string text : {"EwB4A8l6BAAU", "Bearer EwB4", "[1, 2]", "x?code=abc", "a sentence with spaces"}) {
        TestEngine t;
        const double before = t.engine->clock().now();
        const auto r = import_raw_token_json(*t.engine, "  " + text + "\n");
        const double after = t.engine->clock().now();
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(shown_text(r), kBareOk);
        const Json& stored = *t.engine->tokens().current();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored.begin().key(), "access_token");
        EXPECT_EQ(stored["access_token"], text);
        EXPECT_GE(stored["expires_at"].get<double>(), before + 3500);
        EXPECT_LE(stored["expires_at"].get<double>(), after + 3500);
        EXPECT_FALSE(stored.contains("auth_client_id"));
    }
}

TEST(TokenImport, NativeClientAddressIsRedeemed) {
    FakeTokenEndpoint idp;
    idp.queue(200, R"({"access_token": "at-n", "expires_in": 60})");
    TestEngine t(idp.url());
    const auto r = import_raw_token_json(
        *t.engine, "https://login.microsoftonline.com/common/oauth2/nativeclient?code=M.abc&session_state=s");
    EXPECT_EQ(shown_text(r), "Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!");
    ASSERT_EQ(idp.bodies().size(), 1u);
    EXPECT_NE(idp.bodies()[0].find("&code=M.abc&"), std::string::npos);
}
