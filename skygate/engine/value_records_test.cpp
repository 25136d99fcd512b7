#include "skygate/engine/value_records.h"

#include <gtest/gtest.h>

TEST(Records, SizeHuman) {
    skygate::CloudItem folder;
    folder.is_folder = true;
    EXPECT_EQ(skygate::size_human(folder), "Klasör");
    folder.child_count = 12;
    EXPECT_EQ(skygate::size_human(folder), "12 öğe");
    skygate::CloudItem file;
    file.size = 1536;
    EXPECT_EQ(skygate::size_human(file), "1.5 KB");
}
