#include "crosslink/mount/folder/target_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadTarget, FollowsTheDriveFolderAndTheFilesFolder) {
    const struct {
        const char* remote;
        const char* rel_parent;
        const char* folder;
        bool make_folder;
    } cases[] = {
        {"/", ".", "/", false},          {"/", "x/y", "/x/y", true},       {"/", "x", "/x", true},
        {"/Docs/", ".", "/Docs", false}, {"/Docs", "x", "/Docs/x", true},  {"Docs", "x", "Docs/x", true},
        {"", "x", "/x", true},           {"", ".", "/", false},            {"//", "", "/", false},
        {"Docs//", ".", "Docs", false},  {"/", ".cache", "/.cache", true},
    };
    for (const auto& c : cases) {
        auto t = crosslink::mount::upload_target(c.remote, c.rel_parent);
        EXPECT_EQ(t.folder, c.folder) << c.remote << " + " << c.rel_parent;
        EXPECT_EQ(t.make_folder, c.make_folder) << c.remote << " + " << c.rel_parent;
    }
}

}  // namespace
