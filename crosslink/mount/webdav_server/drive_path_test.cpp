#include "crosslink/mount/webdav_server/drive_path.h"

#include <gtest/gtest.h>

namespace crosslink::mount {
namespace {

struct Case {
    const char* target;
    const char* clean;
    const char* parent;
    const char* name;
    bool valid;
};

TEST(DrivePath, TargetsBecomeDrivePaths) {
    const Case cases[] = {
        {"/", "/", "/", "", true},
        {"", "/", "/", "", true},
        {"//", "/", "/", "", true},
        {"/?x=1", "/", "/", "", true},
        {"/Belgeler", "/Belgeler", "/", "Belgeler", true},
        {"/Belgeler/", "/Belgeler", "/", "Belgeler", true},
        {"/Docs/?x=1", "/Docs", "/", "Docs", true},
        {"/Docs#frag", "/Docs", "/", "Docs", true},
        {"/Docs/a.txt;type=a", "/Docs/a.txt", "/Docs", "a.txt", true},
        {"/Belgeler/yeni%20not.txt", "/Belgeler/yeni not.txt", "/Belgeler", "yeni not.txt", true},
        {"/Belgeler/./not.txt", "/Belgeler/not.txt", "/Belgeler", "not.txt", true},
        {"/Belgeler//rapor.txt", "/Belgeler/rapor.txt", "/Belgeler", "rapor.txt", true},
        {"/Belgeler/..", "/Belgeler/..", "/Belgeler", "..", false},
        {"/a/../b", "/a/../b", "/a/..", "b", false},
        {"/a/%00b", "", "/a", "", false},  // the name holds a NUL: checked below
        {"/a%2Fb", "/a/b", "/a", "b", true},
        {"/a+b", "/a+b", "/", "a+b", true},
        {"/%C3%A7ay%FF", "/\xC3\xA7" "ay\xEF\xBF\xBD", "/", "\xC3\xA7" "ay\xEF\xBF\xBD", true},
        {"http://127.0.0.1:53685/x/y", "/x/y", "/x", "y", true},
        {"//host/x", "/x", "/", "x", true},
        {"/a/b/.", "/a/b", "/a", "b", true},
    };
    for (const Case& c : cases) {
        const DrivePath p = drive_path(c.target);
        EXPECT_EQ(p.valid, c.valid) << c.target;
        if (std::string_view(c.target) == "/a/%00b") {
            EXPECT_EQ(p.name, std::string("\0b", 2));
            continue;
        }
        EXPECT_EQ(p.clean, c.clean) << c.target;
        EXPECT_EQ(p.parent, c.parent) << c.target;
        EXPECT_EQ(p.name, c.name) << c.target;
    }
}

TEST(DrivePath, DestinationsMustNameThisServer) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:53685/a/b%20c", "/a/b c"},
        {"http://localhost:53685/a/", "/a"},
        {"/a/b", "/a/b"},
        {"http://127.0.0.1:53685", "/"},
        {"http://evil.example:53685/a", nullptr},
        {"http://127.0.0.1:8080/a", nullptr},
        {"http://127.0.0.1/a", nullptr},
        {"https://127.0.0.1:53685/a", nullptr},
        {"http://user@127.0.0.1:53685/a", nullptr},
        {"//127.0.0.1:53685/a", nullptr},
        {"a/b", nullptr},
        {"", nullptr},
    };
    for (const auto& [header, path] : cases) {
        const auto p = destination_path(header, 53685);
        if (path == nullptr) {
            EXPECT_FALSE(p) << header;
        } else {
            ASSERT_TRUE(p) << header;
            EXPECT_EQ(p->clean, path) << header;
        }
    }
}

}  // namespace
}  // namespace crosslink::mount
