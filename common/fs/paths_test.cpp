#include "common/fs/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

#include <filesystem>

#include "common/fs/os_error.h"

namespace f = common::fs;

TEST(Paths, DisplayLikePathlib) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"a/b", "a/b"}, {"", "."}, {"./", "."}, {"//x", "//x"}, {"///x", "/x"}, {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(f::display(c.in), c.out) << c.in;
}

TEST(Paths, NameParentJoin) {
    EXPECT_EQ(f::name_of("/a/b.txt/"), "b.txt");
    EXPECT_EQ(f::name_of("/"), "");
    EXPECT_EQ(f::parent_of("/a/b"), "/a");
    EXPECT_EQ(f::parent_of("/a"), "/");
    EXPECT_EQ(f::parent_of("a"), ".");
    EXPECT_EQ(f::join("/x/", "y"), "/x/y");
    EXPECT_EQ(f::join("/x", "/abs"), "/abs");
}

TEST(Paths, SingleComponentRule) {
    for (const char* ok : {"a", "a b", ".hidden", "...", "ğ.txt"}) EXPECT_TRUE(f::is_single_component(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(f::is_single_component(bad)) << bad;
    EXPECT_FALSE(f::is_single_component(std::string_view("a\0b", 3)));
    EXPECT_TRUE(f::is_single_component("a\\b"));
    EXPECT_FALSE(f::is_single_component("a\\b", true));
}

TEST(Paths, ExpandUser) {
    setenv("HOME", "/home/t", 1);
    EXPECT_EQ(f::expand_user("~"), "/home/t");
    EXPECT_EQ(f::expand_user("~/x/y"), "/home/t/x/y");
    EXPECT_EQ(f::expand_user("/abs/~"), "/abs/~");
}

TEST(Paths, MakeDirsLikeTheInterpreter) {
    char tmpl[] = "/tmp/makedirs-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    f::make_dirs(root + "/a/b/c");
    f::make_dirs(root + "/a/b/c");  // existing: fine
    std::FILE* file = std::fopen((root + "/plain").c_str(), "w");
    std::fclose(file);
    try {
        f::make_dirs(root + "/plain");
        FAIL();
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.error_number(), EEXIST);
    }
    try {
        f::make_dirs(root + "/plain/sub");
        FAIL();
    } catch (const common::OsError& e) {
        EXPECT_EQ(e.error_number(), ENOTDIR);
    }
    std::filesystem::remove_all(root);
}
