#include "crosslink/mount/folder/known_times.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using crosslink::mount::KnownTimes;

TEST(KnownTimes, PathsComeBackAsTheyWereGiven) {
    // Paths whose folder parts differ only by their slashes, a name that is a folder's name
    // elsewhere, a path without a folder part.
    const std::map<std::string, double> given = {
        {"/m/a", 1.0}, {"/m//a", 2.0}, {"/m/a/a", 3.0}, {"/a", 4.0}, {"a", 5.0}, {"/m/ç ı.txt", 6.0},
    };
    KnownTimes known(given);
    EXPECT_EQ(known.size(), given.size());
    EXPECT_EQ(known.flat(), given);
    std::map<std::string, double> walked;
    for (const auto& [path, mtime] : known) walked.emplace(path, mtime);
    EXPECT_EQ(walked, given);

    for (const auto& [path, mtime] : given) {
        ASSERT_NE(known.find(path), nullptr) << path;
        EXPECT_EQ(*known.find(path), mtime) << path;
    }
    for (const char* missing : {"/m/b", "/m/", "/m", "m/a", "", "/"}) EXPECT_EQ(known.find(missing), nullptr) << missing;

    *known.find("/m/a") = 7.0;  // changed in place
    known.set("/m//a", 8.0);    // set again: still one entry
    known.set("/m/b", 9.0);     // a new one
    EXPECT_EQ(known.size(), given.size() + 1);
    EXPECT_EQ(known.flat().at("/m/a"), 7.0);
    EXPECT_EQ(known.flat().at("/m//a"), 8.0);
    EXPECT_EQ(known.flat().at("/m/b"), 9.0);

    KnownTimes moved(std::move(known));
    EXPECT_EQ(moved.flat().at("/m/b"), 9.0);
    EXPECT_EQ(moved.find("/m/a") != nullptr, true);

    const KnownTimes none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
}

TEST(KnownTimes, AFolderOfManyFilesIsLookedUpInAnyOrder) {
    KnownTimes known;
    const auto path = [](int i) { return "/m/f" + std::to_string(i); };
    for (int i = 0; i < 1000; ++i) known.set(path(i), i);
    const auto time_of = [&](int i) {
        const double* t = known.find(path(i));
        return t ? *t : -1.0;
    };
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(time_of(i), i);           // in the order they were set
    for (int i = 999; i >= 0; i -= 3) ASSERT_EQ(time_of(i), i);        // against it, skipping
    for (int i = 1000; i < 1100; ++i) ASSERT_EQ(time_of(i), -1.0);     // unknown names
    for (int i = 0; i < 1000; i += 2) known.set(path(i), i + 0.5);     // set again
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(time_of(i), i % 2 ? i : i + 0.5);
    EXPECT_EQ(known.size(), 1000u);
}

}  // namespace
