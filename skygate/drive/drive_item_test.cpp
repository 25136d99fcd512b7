#include "skygate/drive/drive_item.h"

#include <gtest/gtest.h>

#include "common/json/parse.h"

using namespace skygate;
using namespace skygate::drive;
using Json = nlohmann::ordered_json;

TEST(ParseDriveItem, FullFile) {
    Json item = Json::parse(R"({
        "id": "X!1", "name": "Tatil.JPG", "size": 1536.9, "lastModifiedDateTime": "2024-05-01T12:34:56.789Z",
        "file": {"mimeType": "image/jpeg"}, "@microsoft.graph.downloadUrl": "http://d/1", "webUrl": "http://w/1",
        "image": {"width": 640, "height": 480}, "video": {"width": 1, "height": 2, "duration": 7000},
        "thumbnails": [{"medium": {"url": "m"}, "large": {"url": "L"}}, {"small": {"url": "other"}}]})");
    CloudItem c = parse_drive_item(item, "/A/");
    EXPECT_EQ(c.id, "X!1");
    EXPECT_EQ(c.name, "Tatil.JPG");
    EXPECT_EQ(c.path, "/A/Tatil.JPG");
    EXPECT_FALSE(c.is_folder);
    EXPECT_EQ(c.size, 1536);
    EXPECT_EQ(c.modified_str, "2024-05-01 12:34");
    EXPECT_EQ(c.modified_ts, 1714566896.789);
    EXPECT_EQ(c.category, "Fotoğraf");
    EXPECT_EQ(c.mime_type, "image/jpeg");
    EXPECT_EQ(c.download_url, "http://d/1");
    EXPECT_EQ(c.web_url, "http://w/1");
    EXPECT_EQ(c.thumb_small_url, "m");
    EXPECT_EQ(c.thumb_large_url, "L");
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 480);
    EXPECT_EQ(c.duration_ms, 7000);
    EXPECT_EQ(c.child_count, 0);
}

TEST(ParseDriveItem, TheFileSystemTimeComesFirst) {
    // Uploads give an item the file's own time in fileSystemInfo; the item's own time is when
    // the drive received it. The file's time counts, the item's only when there is no other.
    struct Case { const char* item; const char* shown; double ts; } cases[] = {
        {R"({"lastModifiedDateTime": "2024-05-01T12:34:56Z",
             "fileSystemInfo": {"lastModifiedDateTime": "2020-01-02T03:04:05Z"}})", "2020-01-02 03:04", 1577934245.0},
        {R"({"lastModifiedDateTime": "2024-05-01T12:34:56Z", "fileSystemInfo": {"createdDateTime": "2019-01-01T00:00:00Z"}})",
         "2024-05-01 12:34", 1714566896.0},
        {R"({"lastModifiedDateTime": "2024-05-01T12:34:56Z", "fileSystemInfo": {"lastModifiedDateTime": ""}})",
         "2024-05-01 12:34", 1714566896.0},
        {R"({"fileSystemInfo": {"lastModifiedDateTime": "2020-01-02T03:04:05Z"}})", "2020-01-02 03:04", 1577934245.0},
    };
    for (const Case& c : cases) {
        CloudItem r = parse_drive_item(Json::parse(c.item));
        EXPECT_EQ(r.modified_str, c.shown) << c.item;
        EXPECT_EQ(r.modified_ts, c.ts) << c.item;
    }
}

TEST(ParseDriveItem, FolderAndFacets) {
    CloudItem f = parse_drive_item(Json::parse(R"({"name": "Belgeler", "folder": {}})"), "/");
    EXPECT_TRUE(f.is_folder);
    EXPECT_EQ(f.child_count, 0);
    EXPECT_EQ(f.category, "Klasör");
    EXPECT_EQ(f.path, "/Belgeler");
    EXPECT_TRUE(parse_drive_item(Json::parse(R"({"folder": null})")).is_folder);
    EXPECT_EQ(parse_drive_item(Json::parse(R"({"folder": {"childCount": 12}})")).child_count, 12);

    // The first non-empty facet gives both dimensions.
    CloudItem v = parse_drive_item(Json::parse(R"({"image": {}, "video": {"width": 3, "height": 4}})"));
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 4);
    CloudItem w = parse_drive_item(Json::parse(R"({"image": {"width": 5}, "video": {"width": 3, "height": 4}})"));
    EXPECT_EQ(w.width, 5);
    EXPECT_EQ(w.height, 0);
}

TEST(ParseDriveItem, Thumbnails) {
    struct Case { const char* thumbs; const char* small; const char* large; } cases[] = {
        {"null", "", ""},
        {"[]", "", ""},
        {R"({"0": {"small": {"url": "s"}}})", "", ""},
        {R"([{"small": {"url": "s"}}])", "s", "s"},
        {R"([{"large": {"url": "L"}}])", "", "L"},
        {R"([{"medium": {"url": "m"}, "large": {"url": "L"}}])", "m", "L"},
        {R"([{"medium": {"url": ""}, "small": {"url": "s"}, "large": {}}])", "s", "s"},
        {R"(["not a set"])", "", ""},
        {R"([{"medium": "m", "small": {"url": 5}}])", "", ""},
    };
    for (const auto& c : cases) {
        Json item = Json::object();
        item["thumbnails"] = Json::parse(c.thumbs);
        CloudItem r = parse_drive_item(item);
        EXPECT_EQ(r.thumb_small_url, c.small) << c.thumbs;
        EXPECT_EQ(r.thumb_large_url, c.large) << c.thumbs;
    }
}

TEST(ParseDriveItem, WrongTypesGiveDefaults) {
    Json item = Json::parse(R"({
        "id": 5, "name": null, "size": "12", "lastModifiedDateTime": 17, "file": "x",
        "@microsoft.graph.downloadUrl": [], "webUrl": {}, "image": [1], "video": {"duration": "long"},
        "folder": [], "thumbnails": "t"})");
    CloudItem c = parse_drive_item(item, "/P");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.path, "/P/");
    EXPECT_TRUE(c.is_folder);  // present, whatever its value
    EXPECT_EQ(c.size, 0);
    EXPECT_EQ(c.modified_str, "");
    EXPECT_EQ(c.modified_ts, 0.0);
    EXPECT_EQ(c.mime_type, "");
    EXPECT_EQ(c.download_url, "");
    EXPECT_EQ(c.web_url, "");
    EXPECT_EQ(c.duration_ms, 0);
    EXPECT_EQ(c.child_count, 0);

    for (const char* size : {"1e300", "-1e300", "NaN", "Infinity", "true", "18446744073709551615"}) {
        Json i = Json::object();
        i["size"] = *common::json::parse(size);
        EXPECT_EQ(parse_drive_item(i).size, 0) << size;
    }
    for (const char* other : {"[]", "null", "\"text\"", "3"}) {
        CloudItem d = parse_drive_item(Json::parse(other), "/");
        EXPECT_EQ(d.path, "/") << other;
        EXPECT_EQ(d.category, "Dosya") << other;
    }
}

TEST(ParseDriveItem, Dates) {
    struct Case { const char* text; const char* shown; double ts; } cases[] = {
        {"2024-05-01T12:34:56Z", "2024-05-01 12:34", 1714566896.0},
        {"", "", 0.0},
        {"not a date at all, really", "not a date at al", 0.0},
        {"ÇTTTTTTTTTTTTTTTTTT", "Ç               ", 0.0},  // characters, not bytes
    };
    for (const auto& c : cases) {
        Json item = Json::object();
        item["lastModifiedDateTime"] = c.text;
        CloudItem r = parse_drive_item(item);
        EXPECT_EQ(r.modified_str, c.shown) << c.text;
        EXPECT_EQ(r.modified_ts, c.ts) << c.text;
    }
}
