#include "skygate/signin/rclone_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/result_text.h"
#include "skygate/signin/tests/signin_test_support.h"

using namespace skygate::signin;
using common::testing::shown_text;
using skygate::testing::TestEngine;

namespace {
const std::string kOneDriveToken = R"({"access_token":"od-at","token_type":"Bearer","refresh_token":"od-rt","expiry":"2030-01-01T00:00:00Z"})";
const std::string kDriveToken = R"({"access_token":"gd-at","token_type":"Bearer","refresh_token":"gd-rt"})";
}  // namespace

TEST(RcloneConfig, OnlyOneDriveRemotesGiveTheirToken) {
    struct Case {
        std::string text;
        std::optional<std::string> token;
    } cases[] = {
        // Another provider's remote first: its token is never taken.
        {"[gdrive]\ntype = drive\ntoken = " + kDriveToken + "\n\n[od]\ntype = onedrive\ntoken = " + kOneDriveToken +
             "\ndrive_type = personal\n",
         kOneDriveToken},
        // The type may follow the token; a token address setting is skipped.
        {"[od]\r\ntoken_url = https://x/token\r\ntoken =   " + kOneDriveToken + "  \r\ntype=onedrive\r\n", kOneDriveToken},
        {"; token = " + kOneDriveToken + "\n[od]\ntype = onedrive\n# token = " + kOneDriveToken + "\n", std::nullopt},
        {"token = " + kOneDriveToken + "\n[od]\ntype = onedrive\n", std::nullopt},
        {"[gdrive]\ntype = drive\ntoken = " + kDriveToken + "\n", std::nullopt},
        {"[od]\ntype = onedrive\ntoken = not-json\n", std::nullopt},
        {"[a]\ntype = onedrive\ntoken = {\"access_token\":\"1\"}\n[b]\ntype = onedrive\ntoken = {\"access_token\":\"2\"}",
         R"({"access_token":"1"})"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rclone_onedrive_token(c.text), c.token) << c.text;
}

TEST(RcloneConfig, ImportFromTheHomeFolder) {
    TestEngine t;
    const std::string home = t.dir.file("home");
    const std::string path = rclone_config_path(home);
    EXPECT_EQ(path, home + "/.config/rclone/rclone.conf");
    auto import = [&] { return import_from_rclone_config(*t.engine, home); };

    EXPECT_EQ(shown_text(import()), "Sistemde ~/.config/rclone/rclone.conf dosyası bulunamadı.");

    std::filesystem::create_directories(path);  // a folder in the file's place
    EXPECT_EQ(shown_text(import()), "rclone.conf okunamadı: bu bir klasör: '" + path + "'");
    std::filesystem::remove(path);

    common::testing::write_text(path, "[gdrive]\ntype = drive\ntoken = " + kDriveToken + "\n");
    EXPECT_EQ(shown_text(import()), "rclone.conf içinde OneDrive token kaydı bulunamadı.");
    EXPECT_FALSE(t.engine->tokens().is_authenticated());

    common::testing::write_text(path, "[od]\ntype = onedrive\ntoken = {\"access_token\": \"x\"\n");
    const auto broken = import();
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(shown_text(broken).starts_with("Token ayrıştırma hatası: ")) << shown_text(broken);

    common::testing::write_text(path, "[gdrive]\ntype = drive\ntoken = " + kDriveToken + "\n[od]\ntype = onedrive\ntoken = " +
                                           kOneDriveToken + "\xff\n");
    const auto r = import();
    EXPECT_TRUE(r.ok()) << shown_text(r);
    EXPECT_EQ(shown_text(r), "OneDrive erişim anahtarı (Token) başarıyla içe aktarıldı.");
    EXPECT_EQ((*t.engine->tokens().current())["access_token"], "od-at");
    EXPECT_EQ((*t.engine->tokens().current())["expiry"], "2030-01-01T00:00:00Z");
}
