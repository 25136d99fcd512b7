/*
 * Tests the native redirect sign-in against a fake token endpoint. It covers the code picked from
 * pasted text, the exact form sent, the tokens stored with the native client id, and the message
 * of each kind of failure; no failure stores tokens.
 */
#include "skygate/signin/native_redirect.h"

#include <gtest/gtest.h>

#include "common/testing/result_text.h"
#include "skygate/signin/tests/signin_test_support.h"

using namespace skygate::signin;
using common::testing::shown_text;
namespace engine = skygate::engine;
using skygate::testing::FakeTokenEndpoint;
using skygate::testing::TestEngine;

TEST(NativeRedirect, CodeFromPastedText) {
    struct Case {
        const char* pasted;
        const char* code;
    } cases[] = {
        {"M.C507_BAY.2.U.abc", "M.C507_BAY.2.U.abc"},
        {"https://login.microsoftonline.com/common/oauth2/nativeclient?code=M.1&session_state=x", "M.1"},
        {"https://login.microsoftonline.com/common/oauth2/nativeclient?state=1&code=first&code=second", "first"},
        {"https://x/nativeclient?code=a%2Fb%2Bc+d", "a/b+c d"},
        {"code=abc&session_state=x", "code=abc&session_state=x"},
        {"https://x/nativeclient?code=&other=1", "https://x/nativeclient?code=&other=1"},
        {"https://x/nativeclient?other=1#code=frag", "https://x/nativeclient?other=1#code=frag"},
        {"https://x/nativeclient?error=access_denied", "https://x/nativeclient?error=access_denied"},
    };
    // "code=abc&session_state=x" has no query part, so it stays whole; an empty "code=" counts as
    // no code.
    for (const auto& c : cases) EXPECT_EQ(code_from_pasted(c.pasted), c.code) << c.pasted;
}

TEST(NativeRedirect, RedeemsAndStoresWithTheNativeClientId) {
    FakeTokenEndpoint idp;
    idp.queue(200, R"({"access_token": "at-n", "refresh_token": "rt-n", "expires_in": 3600})");
    TestEngine t(idp.url());
    // The surrounding spaces, newline and tab are trimmed before the code goes into the form.
    const auto r = authenticate_with_native_redirect_url(*t.engine, "  \n the-code \t");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(shown_text(r), "Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!");
    ASSERT_EQ(idp.bodies().size(), 1u);
    // The form keeps the call's order: client_id, redirect_uri, code, grant_type, scope. The
    // redirect is percent-encoded and spaces in the scope are sent as "+".
    EXPECT_EQ(idp.bodies()[0], "client_id=" + std::string(engine::native_client_id()) +
                                   "&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%2Fnativeclient"
                                   "&code=the-code&grant_type=authorization_code"
                                   "&scope=Files.ReadWrite+Files.ReadWrite.All+Sites.Read.All+offline_access");
    const auto& stored = *t.engine->tokens().current();
    EXPECT_EQ(stored["auth_client_id"], std::string(engine::native_client_id()));
    EXPECT_EQ(stored["refresh_token"], "rt-n");
}

TEST(NativeRedirect, Failures) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {400, R"({"error": "invalid_grant"})", R"(Microsoft Native Token alınamadı: {"error": "invalid_grant"})"},
        {200, R"({"refresh_token": "rt-secret", "scope": "x"})",
         "Microsoft Native Token alınamadı: {'refresh_token': '***', 'scope': 'x'}"},
        {200, R"([1, 2])", "Microsoft Native Token alınamadı: [1, 2]"},
        {500, "", "Microsoft Native Token alınamadı: "},
    };
    // The second row shows that a 200 without access_token is a failure, and that its
    // refresh_token is masked in the message.
    for (const auto& c : cases) {
        FakeTokenEndpoint idp;
        idp.queue(c.status, c.body);
        TestEngine t(idp.url());
        EXPECT_EQ(shown_text(authenticate_with_native_redirect_url(*t.engine, "code")), c.message);
        // Every failure leaves the engine unauthenticated.
        EXPECT_FALSE(t.engine->tokens().is_authenticated());
    }
    // Built with no fake endpoint: an empty paste fails before any request, while a real code
    // yields the token-failure prefix.
    TestEngine t;
    const auto empty = authenticate_with_native_redirect_url(*t.engine, " \t\n");
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(shown_text(empty), "Lütfen Microsoft girişinden sonraki adres çubuğu URL'sini veya kodu yapıştırın.");
    const auto offline = authenticate_with_native_redirect_url(*t.engine, "code");
    EXPECT_FALSE(offline.ok());
    EXPECT_TRUE(shown_text(offline).starts_with("Microsoft Native Token alınamadı: ")) << shown_text(offline);
}
