#include "crosslink/bridge/backup/copy_check.h"

#include <gtest/gtest.h>

using crosslink::CopyTime;
using crosslink::holds_version;

TEST(CopyCheck, KeptTimesMustAgreeWrittenTimesMustNotBeOlder) {
    struct Case {
        common::fs::FileVersion source, destination;
        CopyTime time;
        int64_t slack;
        bool holds;
    } cases[] = {
        {{5, 1000}, {5, 1000}, CopyTime::kept, 0, true},
        {{5, 1000}, {5, 1001}, CopyTime::kept, 0, false},      // edited on the destination: sent again
        {{5, 1001}, {5, 1000}, CopyTime::kept, 0, false},      // a same-size edit of the source
        {{5, 1001}, {5, 1000}, CopyTime::kept, 2, true},       // a FAT disk's two seconds
        {{5, 1000}, {6, 1000}, CopyTime::kept, 0, false},
        {{5, 1000}, {5, 1500}, CopyTime::written, 0, true},    // copied after the source's change
        {{5, 1500}, {5, 1000}, CopyTime::written, 0, false},   // the source changed since
        {{5, 1000}, {6, 1500}, CopyTime::written, 0, false},   // newer but not the same size
        {{5, std::nullopt}, {5, 1000}, CopyTime::kept, 0, true},   // no usable time: the size rule
        {{5, 1000}, {7, std::nullopt}, CopyTime::written, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(holds_version(c.source, c.destination, c.time, c.slack), c.holds)
            << c.source.size << "@" << c.source.mtime.value_or(-1) << " -> " << c.destination.size << "@"
            << c.destination.mtime.value_or(-1) << (c.time == CopyTime::kept ? " kept" : " written");
    }
}
