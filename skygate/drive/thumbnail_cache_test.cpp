/*
 * Checks the pure thumbnail helpers: hashed cache file names for an ASCII and a non-ASCII id, and
 * the choice between large, small and full-photo addresses.
 */
#include "skygate/drive/thumbnail_cache.h"

#include <gtest/gtest.h>

using namespace skygate;

TEST(Thumbnails, CacheFileNameFromSha1) {
    EXPECT_EQ(drive::thumbnail_file_name("ABC123", true), "2b310d0ccba0aaaa177c.jpg");
    EXPECT_EQ(drive::thumbnail_file_name("öğe!1", false), "9b23967fca095b9a8873.jpg");
}

TEST(Thumbnails, AddressChoice) {
    CloudItem i;
    i.thumb_small_url = "s";
    EXPECT_EQ(drive::thumbnail_address(i, true), "");  // large never falls back to small
    EXPECT_EQ(drive::thumbnail_address(i, false), "s");
    i.thumb_small_url = "";
    i.thumb_large_url = "L";
    EXPECT_EQ(drive::thumbnail_address(i, false), "L");
    CloudItem photo;
    photo.category = "Fotoğraf";
    photo.download_url = "full";
    // The photo limit is exclusive: exactly 8388608 bytes gets no address, while one byte less
    // gets the full download.
    photo.size = 8388608;
    EXPECT_EQ(drive::thumbnail_address(photo, true), "");
    photo.size = 8388607;
    EXPECT_EQ(drive::thumbnail_address(photo, true), "full");
    photo.category = "Video";
    EXPECT_EQ(drive::thumbnail_address(photo, true), "");
}
