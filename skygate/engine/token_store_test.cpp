#include "skygate/engine/token_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/json/parse.h"
#include "common/testing/temp_dir.h"

using namespace skygate::engine;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

namespace {

// A credential store in memory that can be switched off.
struct MemorySecrets : TokenSecrets {
    bool available = true;
    std::optional<Json> entry;
    std::optional<Json> load() override { return available ? entry : std::nullopt; }
    bool replace(const Json& secrets) override {
        if (!available) return false;
        if (secrets.empty()) {
            entry.reset();
        } else {
            entry = secrets;
        }
        return true;
    }
    void clear() override {
        if (available) entry.reset();
    }
};

Json file_json(const std::string& p) { return *common::json::parse(read_text(p)); }

}  // namespace

TEST(TokenStore, ExpiresAtFromExpiresIn) {
    TempDir t;
    auto secrets = std::make_shared<NoTokenSecrets>();
    TokenStore s(t.file("tok.json"), secrets);
    struct Case { Json data; std::optional<double> expires_at; } cases[] = {
        {{{"access_token", "a"}, {"expires_in", 3600}}, 1000.5 + 3600 - 60},
        {{{"access_token", "a"}, {"expires_in", " 3600 "}}, 1000.5 + 3540},
        {{{"access_token", "a"}, {"expires_in", 3600.9}}, 1000.5 + 3540},
        // Lifetimes beyond 64 bits (a reply or a pasted token may say so) are no overflow.
        {{{"access_token", "a"}, {"expires_in", 1e300}}, 1e300},
        {{{"access_token", "a"}, {"expires_in", 18446744073709551615u}}, 1000.5 + 18446744073709551615.0 - 60},
        {{{"access_token", "a"}, {"expires_in", 3600}, {"expires_at", 0}}, 0.0},
        {{{"access_token", "a"}}, std::nullopt},
    };
    for (auto& c : cases) {
        s.save(c.data, 1000.5);
        auto m = s.current();
        if (c.expires_at) {
            EXPECT_DOUBLE_EQ((*m)["expires_at"].get<double>(), *c.expires_at) << c.data.dump();
        } else {
            EXPECT_FALSE(m->contains("expires_at"));
        }
    }
}

TEST(TokenStore, BadExpiresInChangesNothing) {
    TempDir t;
    TokenStore s(t.file("tok.json"), std::make_shared<NoTokenSecrets>());
    s.save({{"access_token", "old"}}, 1);
    for (Json bad : {Json("12.5"), Json(nullptr), Json::array(), Json::object(), Json("soon")}) {
        EXPECT_ANY_THROW(s.save({{"access_token", "new"}, {"expires_in", bad}}, 1));
        EXPECT_EQ((*s.current())["access_token"], "old");
        EXPECT_EQ(file_json(t.file("tok.json"))["access_token"], "old");
    }
}

TEST(TokenStore, FileIsOwnerOnlyAndHoldsEverythingWithoutAStore) {
    TempDir t;
    write_text(t.file("tok.json"), "{}");
    chmod(t.file("tok.json").c_str(), 0644);
    TokenStore s(t.file("tok.json"), std::make_shared<NoTokenSecrets>());
    s.save({{"access_token", "a"}, {"refresh_token", "r"}, {"x", "ğ"}}, 1);
    struct stat st{};
    stat(t.file("tok.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_text(t.file("tok.json")), "{\n  \"access_token\": \"a\",\n  \"refresh_token\": \"r\",\n  \"x\": \"ğ\"\n}");
}

TEST(TokenStore, SecretsGoToTheStoreAndComeBack) {
    TempDir t;
    auto secrets = std::make_shared<MemorySecrets>();
    TokenStore s(t.file("tok.json"), secrets);
    s.save({{"token_type", "Bearer"}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 10}}, 100);
    Json f = file_json(t.file("tok.json"));
    EXPECT_FALSE(f.contains("access_token"));
    EXPECT_FALSE(f.contains("refresh_token"));
    EXPECT_EQ(f["token_type"], "Bearer");
    EXPECT_EQ((*secrets->entry)["refresh_token"], "r");

    TokenStore again(t.file("tok.json"), secrets);
    EXPECT_EQ((*again.current())["access_token"], "a");
    EXPECT_EQ((*again.current())["refresh_token"], "r");
    EXPECT_TRUE(again.is_authenticated());

    // A save without a refresh token leaves none behind in the store.
    again.save({{"access_token", "b"}}, 100);
    EXPECT_FALSE(secrets->entry->contains("refresh_token"));
    TokenStore third(t.file("tok.json"), secrets);
    EXPECT_FALSE(third.current()->contains("refresh_token"));

    // Store unreachable at start: only the other members, nobody signed in.
    secrets->available = false;
    TokenStore blind(t.file("tok.json"), secrets);
    EXPECT_FALSE(blind.is_authenticated());
}

TEST(TokenStore, FileWithSecretsMovesThemOutAtTheNextSave) {
    TempDir t;
    write_text(t.file("tok.json"), R"({"access_token": "a", "refresh_token": "r"})");
    auto secrets = std::make_shared<MemorySecrets>();
    TokenStore s(t.file("tok.json"), secrets);
    EXPECT_EQ((*s.current())["refresh_token"], "r");
    s.save(*s.current(), 1);
    EXPECT_FALSE(file_json(t.file("tok.json")).contains("refresh_token"));
}

TEST(TokenStore, SignInStateAndLogout) {
    TempDir t;
    struct Case { const char* file; bool signed_in; } cases[] = {
        {R"({"refresh_token": "r"})", true}, {R"({"access_token": ""})", false}, {R"(["a"])", false},
        {R"("text")", false}, {R"({"access_token": 0, "refresh_token": null})", false}, {"{", false},
    };
    for (const auto& c : cases) {
        write_text(t.file("tok.json"), c.file);
        EXPECT_EQ(TokenStore(t.file("tok.json"), std::make_shared<NoTokenSecrets>()).is_authenticated(), c.signed_in)
            << c.file;
    }
    TokenStore s(t.file("tok.json"), std::make_shared<NoTokenSecrets>());
    s.save({{"access_token", "a"}}, 1);
    s.logout();
    EXPECT_FALSE(s.is_authenticated());
    EXPECT_FALSE(std::filesystem::exists(t.file("tok.json")));
    s.logout();  // nothing left to delete
}

TEST(TokenStore, SaveIfCurrentRefusesAfterAChange) {
    TempDir t;
    TokenStore s(t.file("tok.json"), std::make_shared<NoTokenSecrets>());
    s.save({{"access_token", "a"}}, 1);
    TokenMap seen = s.current();
    s.logout();
    EXPECT_FALSE(s.save_if_current(seen, {{"access_token", "refreshed"}}, 1));
    EXPECT_FALSE(s.is_authenticated());
    seen = s.current();
    EXPECT_TRUE(s.save_if_current(seen, {{"access_token", "b"}}, 1));
}
