#include "common/fs/file_categories.h"

#include <gtest/gtest.h>

using common::fs::classify_file_category;

TEST(Classify, Table) {
    struct Case { const char* name; bool folder; const char* label; } cases[] = {
        {"IMG.JPG", false, "Fotoğraf"}, {"clip.MKV", false, "Video"}, {"song.flac", false, "Ses"},
        {"notes.md", false, "Belge"}, {"pkg.tar.gz", false, "Arşiv"}, {"x.tar", false, "Arşiv"},
        {"a.tar.bz2", false, "Dosya"}, {".mp3", false, "Dosya"}, {"name.", false, "Dosya"},
        {"noext", false, "Dosya"}, {"anything.jpg", true, "Klasör"}, {"dir/sub/pic.png/", false, "Fotoğraf"},
        {"FILE.PDF", false, "Belge"}, {"x.TIFF", false, "Fotoğraf"},
        // Lower-casing follows the Unicode default mapping, not Turkish rules: "I" becomes "i".
        {"DOC.TXT", false, "Belge"}, {"CLIP.MPG", false, "Video"}, {"A.DOCX", false, "Belge"},
        {"V.M4V", false, "Video"}, {"PIC.GIF", false, "Fotoğraf"}, {"x.\xC4\xB0NI", false, "Dosya"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_file_category(c.name, c.folder), c.label) << c.name;
}
