/*
 * Tests of the profile store against a temporary directory. They check that a missing file gives
 * the three defaults, built from HOME and saved to disk. They check that loading is all-or-nothing
 * and never rewrites the file. They check that saving writes the exact field-ordered text, which
 * reads back into the same profile.
 */
#include "skygate/drive/profile_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"

using namespace skygate::drive;
using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

TEST(ProfileStore, DefaultsAreCreatedSavedAndReadBack) {
    TempDir t;
    // HOME holds a non-ASCII character, so the expected local_dir shows the default built from it
    // verbatim: "/home/ç" + "/Pictures".
    setenv("HOME", "/home/ç", 1);
    auto first = load_backup_profiles(t.file("p.json"));
    ASSERT_EQ(first.profiles.size(), 3u);
    EXPECT_FALSE(first.unreadable);
    EXPECT_EQ(first.profiles[0]["id"], "prof_photos");
    EXPECT_EQ(first.profiles[0]["local_dir"], "/home/ç/Pictures");
    EXPECT_EQ(first.profiles[0]["only_media"], true);
    EXPECT_EQ(first.profiles[2]["remote_dir"], "/");
    // The first load must have written the file. Finding the raw UTF-8 name and an unquoted true
    // shows non-ASCII text is stored unescaped and booleans stay booleans.
    std::string text = read_text(t.file("p.json"));
    EXPECT_NE(text.find("\"name\": \"Fotoğraf & Videolarımı OneDrive'a Yedekle\""), std::string::npos);
    EXPECT_NE(text.find("\"only_media\": true"), std::string::npos);
    // The second load reads the saved file instead of making defaults again, and must give equal
    // objects.
    auto second = load_backup_profiles(t.file("p.json"));
    EXPECT_EQ(second.profiles, first.profiles);
}

TEST(ProfileStore, AllOrNothingLoading) {
    TempDir t;
    // Cases: an empty array is a valid empty list; one complete entry loads. One bad entry (the
    // second lacks remote_dir) drops every profile and marks the file unreadable. An unknown
    // field, a top-level object or non-JSON text also makes it unreadable.
    struct Case { const char* text; size_t count; bool unreadable; } cases[] = {
        {"[]", 0, false},
        {R"([{"id":"a","name":"n","local_dir":"/l","remote_dir":"/r","direction":"two_way"}])", 1, false},
        {R"([{"id":"a","name":"n","local_dir":"/l","remote_dir":"/r","direction":"x"},
             {"id":"b","name":"n","local_dir":"/l","direction":"x"}])", 0, true},
        {R"([{"id":"a","name":"n","local_dir":"/l","remote_dir":"/r","direction":"x","extra":1}])", 0, true},
        {R"({"id":"a"})", 0, true},
        {"not json", 0, true},
    };
    for (const auto& c : cases) {
        write_text(t.file("p.json"), c.text);
        auto r = load_backup_profiles(t.file("p.json"));
        EXPECT_EQ(r.profiles.size(), c.count) << c.text;
        EXPECT_EQ(r.unreadable, c.unreadable) << c.text;
        EXPECT_EQ(read_text(t.file("p.json")), c.text);  // never rewritten by a load
    }
    // A direction of "x" is still accepted, since values are not checked. The four absent fields
    // come back with their defaults: false, 0 and the two status texts.
    write_text(t.file("p.json"), R"([{"id":"a","name":"n","local_dir":"/l","remote_dir":"/r","direction":"x"}])");
    auto r = load_backup_profiles(t.file("p.json"));
    EXPECT_EQ(r.profiles[0]["only_media"], false);
    EXPECT_EQ(r.profiles[0]["auto_interval_min"], 0);
    EXPECT_EQ(r.profiles[0]["last_run"], "Henüz çalıştırılmadı");
    EXPECT_EQ(r.profiles[0]["last_status"], "Bekliyor");
}

TEST(ProfileStore, SavingWritesTheStoreForm) {
    TempDir t;
    // An empty list is written as "[]", with no indentation or trailing newline.
    save_backup_profiles(t.file("p.json"), {});
    EXPECT_EQ(read_text(t.file("p.json")), "[]");
    skygate::BackupProfile p;
    p.id = "x";
    p.name = "Ad";
    p.local_dir = "/l";
    p.remote_dir = "/r";
    p.direction = "two_way";
    save_backup_profiles(t.file("p.json"), {profile_json(p)});
    // The exact text pins the stored form: two-space indent, the nine fields in order, a fresh
    // BackupProfile's defaults for the last four, non-ASCII unescaped and no final newline.
    EXPECT_EQ(read_text(t.file("p.json")),
              "[\n  {\n    \"id\": \"x\",\n    \"name\": \"Ad\",\n    \"local_dir\": \"/l\",\n    \"remote_dir\": \"/r\",\n"
              "    \"direction\": \"two_way\",\n    \"only_media\": false,\n    \"auto_interval_min\": 0,\n"
              "    \"last_run\": \"Henüz çalıştırılmadı\",\n    \"last_status\": \"Bekliyor\"\n  }\n]");
    // The round trip through profile_from_json must give back the same direction string.
    auto back = load_backup_profiles(t.file("p.json"));
    EXPECT_EQ(profile_from_json(back.profiles[0]).direction, "two_way");
}
