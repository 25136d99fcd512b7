/*
 * Checks list_address's exact query text and read_file_list on sample bodies. It covers how
 * members map to entries, what absent members default to, and which bad bodies are Failed versus
 * Malformed.
 */
#include "crosslink/bridge/gdrive/listing.h"

#include <gtest/gtest.h>

namespace crosslink::gdrive {
namespace {

TEST(GdriveListing, AddressWithTheFixedQueryAndFields) {
    EXPECT_EQ(list_address("https://www.googleapis.com"),
              "https://www.googleapis.com/drive/v3/files?q=trashed%20%3D%20false&pageSize=100"
              "&fields=files(id,name,mimeType,size,modifiedTime)");
}

// Covers a sized file, a folder, a native document with no size or time, and an empty object. Each
// must still yield an entry, in the order the reply gives them.
TEST(GdriveListing, EntriesInReplyOrder) {
    auto r = read_file_list(R"({"files": [
        {"id": "f1", "name": "Rapor.pdf", "mimeType": "application/pdf", "size": "1024",
         "modifiedTime": "2024-05-01T12:34:56.789Z"},
        {"id": "d1", "name": "Fotoğraflar", "mimeType": "application/vnd.google-apps.folder",
         "modifiedTime": "2023-01-02T03:04:05Z"},
        {"id": "g1", "name": "Belge", "mimeType": "application/vnd.google-apps.document"},
        {}
    ]})");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->size(), 4u);
    const auto& f = (*r)[0];
    EXPECT_EQ(f.name, "Rapor.pdf");
    EXPECT_EQ(f.path, "/Rapor.pdf");
    EXPECT_FALSE(f.is_folder);
    EXPECT_EQ(f.size, 1024);
    EXPECT_EQ(f.modified_str, "2024-05-01 12:34");
    EXPECT_EQ(f.extra_id, "f1");
    EXPECT_TRUE((*r)[1].is_folder);
    EXPECT_EQ((*r)[1].size, 0);
    EXPECT_EQ((*r)[1].path, "/Fotoğraflar");
    EXPECT_EQ((*r)[2].size, 0);
    EXPECT_EQ((*r)[2].modified_str, "");
    EXPECT_EQ((*r)[3].name, "");
    EXPECT_EQ((*r)[3].path, "/");
    EXPECT_EQ((*r)[3].extra_id, "");

    // A reply with no "files" member is an empty listing.
    auto none = read_file_list(R"({"kind": "drive#fileList"})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(GdriveListing, BadBodiesAndShapes) {
    // Not UTF-8 or not JSON: a failure of the exchange.
    for (const char* body : {"\xff\xfe{}", "", "<html>502</html>", "{\"files\": ["}) {
        auto r = read_file_list(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().kind, common::Error::Kind::Failed) << body;
    }
    // JSON of the wrong shape: raised to the caller.
    for (const char* body : {"[]", "null", R"({"files": {}})", R"({"files": [1]})",
                             R"({"files": [{"size": "12.5"}]})", R"({"files": [{"size": "abc"}]})",
                             R"({"files": [{"name": 5}]})"}) {
        auto r = read_file_list(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().kind, common::Error::Kind::Malformed) << body;
    }
}

}  // namespace
}  // namespace crosslink::gdrive
