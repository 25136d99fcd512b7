#include "common/fs/mime_types.h"

#include <gtest/gtest.h>

TEST(MimeTypes, LikeTheInterpreter) {
    struct Case { const char* name; const char* type; } cases[] = {
        {"a.txt", "text/plain"}, {"B.JPG", "image/jpeg"}, {"c.tar.gz", "application/x-tar"},
        {"e.mp4", "video/mp4"}, {"f.json", "application/json"}, {"h.md", "text/markdown"},
        {"i.svgz", "image/svg+xml"}, {"dir/j.mkv", "video/x-matroska"}, {"x.PDF", "application/pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::fs::guess_mime_type(c.name), c.type) << c.name;
    for (const char* none : {"d.unknownext", "noext", ".bashrc", "archive.gz"})
        EXPECT_FALSE(common::fs::guess_mime_type(none).has_value()) << none;
}
