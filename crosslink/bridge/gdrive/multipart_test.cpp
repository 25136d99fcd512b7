/*
 * Pins the upload pieces to exact bytes: the metadata's escaping, the media type and its fallback,
 * the boundary in the header, and the layout of both parts for binary and for empty content.
 */
#include "crosslink/bridge/gdrive/multipart.h"

#include <gtest/gtest.h>

namespace crosslink::gdrive {
namespace {

TEST(GdriveMultipart, MetadataIsAsciiJson) {
    EXPECT_EQ(metadata_json("a.txt"), R"({"name": "a.txt"})");
    EXPECT_EQ(metadata_json("Çay \"ı\"\\.txt"), R"({"name": "\u00c7ay \"\u0131\"\\.txt"})");
    EXPECT_EQ(metadata_json("\xF0\x9F\x93\xB7"), R"({"name": "\ud83d\udcf7"})");
}

TEST(GdriveMultipart, MediaTypeWithFallback) {
    EXPECT_EQ(media_type("foto.JPG"), "image/jpeg");
    EXPECT_EQ(media_type("noext"), "application/octet-stream");
    EXPECT_EQ(media_type("x.unknownext"), "application/octet-stream");
    EXPECT_EQ(content_type(), "multipart/related; boundary================SkorvinCloudGDriveBoundary==");
}

TEST(GdriveMultipart, BodyByteExact) {
    const std::string b = "===============SkorvinCloudGDriveBoundary==";
    // The five bytes hold a NUL and a CR LF, so the body must carry them unchanged and cannot be
    // built as a C string.
    const std::string bytes("a\0b\r\n", 5);
    EXPECT_EQ(multipart_body(R"({"name": "x"})", "text/plain", bytes),
              "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + R"({"name": "x"})" +
                  "\r\n--" + b + "\r\nContent-Type: text/plain\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n");
    // An empty file still has every piece.
    EXPECT_EQ(multipart_body("{}", "application/octet-stream", ""),
              "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{}\r\n--" + b +
                  "\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--" + b + "--\r\n");
}

}  // namespace
}  // namespace crosslink::gdrive
