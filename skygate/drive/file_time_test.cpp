#include "skygate/drive/file_time.h"

#include <gtest/gtest.h>

#include "skygate/drive/iso_datetime.h"

using namespace skygate;
using namespace skygate::drive;

TEST(FileTime, GraphTimeTextReadsBackAsTheSameSecond) {
    struct Case { int64_t seconds; const char* text; } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1714566896, "2024-05-01T12:34:56Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        auto text = graph_time(c.seconds);
        ASSERT_TRUE(text) << c.seconds;
        EXPECT_EQ(*text, c.text);
        CloudItem item;
        item.modified_ts = modified_timestamp(*text);
        if (c.seconds != 0) {
            EXPECT_EQ(item_seconds(item), c.seconds) << *text;
        }
    }
    // Beyond what the drive's dates hold: no time is sent.
    EXPECT_FALSE(graph_time(253402300800));
    EXPECT_FALSE(graph_time(-62135596801));
}

TEST(FileTime, ItemSecondsRoundTowardThePast) {
    CloudItem item;
    EXPECT_FALSE(item_seconds(item));  // 0.0: the drive gave no time
    item.modified_ts = 1714566896.789;
    EXPECT_EQ(item_seconds(item), 1714566896);
    item.modified_ts = -0.5;
    EXPECT_EQ(item_seconds(item), -1);
}
