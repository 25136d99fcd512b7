#include "skygate/signin/reply_redaction.h"

#include <gtest/gtest.h>

using namespace skygate::signin;
using Json = nlohmann::ordered_json;

TEST(ReplyRedaction, ParsedRepliesHideTheirTokens) {
    EXPECT_EQ(reply_text(Json::parse(R"({"token_type": "Bearer", "refresh_token": "rt-secret", "n": 1})")),
              "{'token_type': 'Bearer', 'refresh_token': '***', 'n': 1}");
    EXPECT_EQ(reply_text(Json::parse(R"([{"id_token": "x"}, "access_token"])")), "[{'id_token': '***'}, 'access_token']");
    EXPECT_EQ(reply_text(Json::parse(R"("plain")")), "plain");
}

TEST(ReplyRedaction, FailureTexts) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        // Error bodies without a secret pass unchanged, even when they name one.
        {R"({"error": "invalid_grant", "error_description": "the access_token is bad"})",
         R"({"error": "invalid_grant", "error_description": "the access_token is bad"})"},
        {"Connection refused", "Connection refused"},
        {R"({"error": "x", "access_token": "at-secret"})", "{'error': 'x', 'access_token': '***'}"},
        {"access_token=at.sec-ret%2F&token_type=Bearer", "access_token=***&token_type=Bearer"},
        {R"(<p>"refresh_token" : "rt/secret=="</p> access_token)", R"(<p>"refresh_token" : "***"</p> access_token)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_text(c.in), c.out) << c.in;
}
