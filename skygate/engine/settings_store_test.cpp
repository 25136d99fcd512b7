#include "skygate/engine/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"

using namespace skygate::engine;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

namespace {
const SettingsDefaults kDefaults{"client-guid", "http://localhost:53682/"};
}

TEST(Settings, DefaultsInOrderWhenNoFile) {
    TempDir t;
    setenv("HOME", "/home/kullanıcı", 1);
    SettingsStore s(t.file("settings.json"), kDefaults);
    Json m = s.snapshot();
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "default_local_dir",
                                              "default_backup_local_dir", "chunk_size_mb"}));
    EXPECT_EQ(m["default_backup_local_dir"], "/home/kullanıcı/OneDrive_Skorvin_Yedek");
    EXPECT_EQ(m["chunk_size_mb"], 5);
    EXPECT_FALSE(std::filesystem::exists(t.file("settings.json")));
}

TEST(Settings, FileMembersLaidOverDefaults) {
    TempDir t;
    setenv("HOME", "/h", 1);
    write_text(t.file("settings.json"), R"({"mount_local_dir": "/m", "chunk_size_mb": "8", "client_id": ""})");
    Json m = SettingsStore(t.file("settings.json"), kDefaults).snapshot();
    EXPECT_EQ(m.dump(), R"({"client_id":"","redirect_uri":"http://localhost:53682/","default_local_dir":"/h",)"
                        R"("default_backup_local_dir":"/h/OneDrive_Skorvin_Yedek","chunk_size_mb":"8","mount_local_dir":"/m"})");
}

TEST(Settings, MalformedFilesLeaveTheDefaultsAndTheFile) {
    TempDir t;
    for (const char* text : {"{not json", "[[\"a\", 1]]", "42", "null", "\"x\"", "\xFF\xFE"}) {
        write_text(t.file("settings.json"), text);
        EXPECT_EQ(SettingsStore(t.file("settings.json"), kDefaults).snapshot().size(), 5u) << text;
        EXPECT_EQ(read_text(t.file("settings.json")), text);
    }
}

TEST(Settings, SaveMergesAndWritesTheWholeMap) {
    TempDir t;
    setenv("HOME", "/h", 1);
    SettingsStore s(t.file("settings.json"), kDefaults);
    s.save(Json::object());
    EXPECT_TRUE(std::filesystem::exists(t.file("settings.json")));
    s.save(Json{{"extra", nullptr}, {"chunk_size_mb", 7}, {"ad", "Çağrı"}});
    EXPECT_EQ(read_text(t.file("settings.json")),
              "{\n  \"client_id\": \"client-guid\",\n  \"redirect_uri\": \"http://localhost:53682/\",\n"
              "  \"default_local_dir\": \"/h\",\n  \"default_backup_local_dir\": \"/h/OneDrive_Skorvin_Yedek\",\n"
              "  \"chunk_size_mb\": 7,\n  \"extra\": null,\n  \"ad\": \"Çağrı\"\n}");
    EXPECT_THROW(s.save(Json::array()), std::invalid_argument);
}

TEST(Settings, TrimmedTextWithFallback) {
    TempDir t;
    write_text(t.file("settings.json"), R"({"client_id": "  abc \t", "redirect_uri": 5})");
    SettingsStore s(t.file("settings.json"), kDefaults);
    EXPECT_EQ(s.trimmed_text("client_id", "x"), "abc");
    EXPECT_EQ(s.trimmed_text("missing", " dflt "), "dflt");
    EXPECT_EQ(s.trimmed_text("redirect_uri", "x"), std::nullopt);
}
