#include "crosslink/mount/webdav_server/drive_path.h"

#include <gtest/gtest.h>

namespace crosslink::mount {
namespace {

struct Case {
    const char* target;
    const char* clean;
    const char* parent;
    const char* name;
};

TEST(DrivePath, TargetsBecomeDrivePaths) {
    const Case cases[] = {
        {"/", "/", "/", ""},
        {"", "/", "/", ""},
        {"//", "/", "/", ""},
        {"/?x=1", "/", "/", ""},
        {"///", "/", "/", ""},
        {"/Belgeler", "/Belgeler", "/", "Belgeler"},
        {"/Belgeler/", "/Belgeler", "/", "Belgeler"},
        {"/Docs/?x=1", "/Docs", "/", "Docs"},
        {"/Docs#frag", "/Docs", "/", "Docs"},
        {"/Docs/a.txt;type=a", "/Docs/a.txt", "/Docs", "a.txt"},
        {"/Belgeler/yeni%20not.txt", "/Belgeler/yeni not.txt", "/Belgeler", "yeni not.txt"},
        {"/Belgeler/./not.txt", "/Belgeler/./not.txt", "/Belgeler", "not.txt"},
        {"/Belgeler//rapor.txt", "/Belgeler//rapor.txt", "/Belgeler", "rapor.txt"},
        {"/Belgeler/..", "/Belgeler/..", "/Belgeler", ".."},
        {"/a/../b", "/a/../b", "/a/..", "b"},
        {"/a%2Fb", "/a/b", "/a", "b"},
        {"/a+b", "/a+b", "/", "a+b"},
        {"/%C3%A7ay%FF", "/\xC3\xA7" "ay\xEF\xBF\xBD", "/", "\xC3\xA7" "ay\xEF\xBF\xBD"},
        {"http://127.0.0.1:53685/x/y", "/x/y", "/x", "y"},
        {"//host/x", "/x", "/", "x"},
        {"/a/b/.", "/a/b/.", "/a", "b"},
    };
    for (const Case& c : cases) {
        const DrivePath p = drive_path(c.target);
        EXPECT_EQ(p.clean, c.clean) << c.target;
        EXPECT_EQ(p.parent, c.parent) << c.target;
        EXPECT_EQ(p.name, c.name) << c.target;
    }
}

}  // namespace
}  // namespace crosslink::mount
