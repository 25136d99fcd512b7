#include "crosslink/bridge/ftp/listing_line.h"

#include <gtest/gtest.h>

namespace {

using crosslink::listing::parse_line;

TEST(ListingLine, EntriesOfTheUsualLayouts) {
    const struct {
        const char* line;
        const char* folder;
        const char* name;
        const char* path;
        bool is_folder;
        std::int64_t size;
        const char* modified;
    } cases[] = {
        {"-rw-r--r--   1 owner group     1234 Mar  5 14:07 a.txt", "/", "a.txt", "/a.txt", false, 1234,
         "Mar 5 14:07"},
        {"drwxr-xr-x 2 owner group 4096 Jan 12  2023 Belgeler", "/docs", "Belgeler", "/docs/Belgeler", true, 4096,
         "Jan 12 2023"},
        // blanks inside and at the end of a name are kept
        {"-rw-r--r-- 1 o g 7 Mar 5 14:07 iki  boşluk ", "/docs/", "iki  boşluk ", "/docs/iki  boşluk ", false, 7,
         "Mar 5 14:07"},
        // a symbolic link is a file named by the part before the arrow
        {"lrwxrwxrwx 1 o g 9 Mar 5 14:07 link -> hedef/dosya", "/", "link", "/link", false, 9, "Mar 5 14:07"},
        {"lrwxrwxrwx 1 o g 9 Mar 5 14:07 iki ad -> a -> b", "/d", "iki ad", "/d/iki ad", false, 9, "Mar 5 14:07"},
        // only a link's name is cut at the arrow
        {"-rw-r--r-- 1 o g 9 Mar 5 14:07 a -> b", "/", "a -> b", "/a -> b", false, 9, "Mar 5 14:07"},
        // leading white space and tabs between fields
        {"  \t-rw-r--r--\t1 o g\t5 Dec 31 23:59 x", "/a//b", "x", "/a//b/x", false, 5, "Dec 31 23:59"},
        // a size that is not all digits
        {"-rw-r--r-- 1 o g 4.0K Mar 5 14:07 k.bin", "/", "k.bin", "/k.bin", false, 0, "Mar 5 14:07"},
        {"-rw-r--r-- 1 o g -12 Mar 5 14:07 n.bin", "/", "n.bin", "/n.bin", false, 0, "Mar 5 14:07"},
        // a size beyond 64 bits is not a size
        {"-rw-r--r-- 1 o g 99999999999999999999 Mar 5 14:07 big", "/", "big", "/big", false, 0, "Mar 5 14:07"},
        // a two-field date shifts the fields: the name's first word lands in the date
        {"-rw-r--r-- 1 o g 10 2024-03-05 14:07 iki kelime", "/", "kelime", "/kelime", false, 10,
         "2024-03-05 14:07 iki"},
        // relative folders of the SSH listing
        {"-rw------- 1 o g 3 Mar 5 14:07 .profile", ".", ".profile", "./.profile", false, 3, "Mar 5 14:07"},
        {"-rw------- 1 o g 3 Mar 5 14:07 r", "sub/dir/", "r", "sub/dir/r", false, 3, "Mar 5 14:07"},
        // other kinds of entries count as files
        {"crw-rw-rw- 1 root root 1, 3 Mar 5 14:07 null", "/dev", "14:07 null", "/dev/14:07 null", false, 0,
         "3 Mar 5"},
        {"prw-r--r-- 1 o g 0 Mar 5 14:07 fifo", "/", "fifo", "/fifo", false, 0, "Mar 5 14:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto entry = parse_line(c.line, c.folder);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->path, c.path);
        EXPECT_EQ(entry->is_folder, c.is_folder);
        EXPECT_EQ(entry->size, c.size);
        EXPECT_EQ(entry->modified_str, c.modified);
        EXPECT_EQ(entry->extra_id, "");
    }
}

TEST(ListingLine, LinesThatGiveNoEntry) {
    const char* lines[] = {
        "total 48",
        "",
        "   ",
        "drwxr-xr-x 5 owner group 4096 Mar  5 14:07 .",
        "drwxr-xr-x 5 owner group 4096 Mar  5 14:07 ..",
        "-rw-r--r-- 1 o g 10 2024-03-05 14:07 tek",   // two-field date and a one-word name: eight fields
        "-rw-r--r-- 1 o g 10 Mar 5 14:07   ",           // eight words then blanks
        "03-05-24  02:07PM       <DIR>          Belgeler",  // DOS layout
        "03-05-24  02:07PM                 1234 a.txt",
        "ls: cannot access 'x': No such file",  // junk of eight words or fewer
        "\r\n",
        "lrwxrwxrwx 1 o g 9 Mar 5 14:07 .. -> /",
    };
    for (const char* line : lines) EXPECT_FALSE(parse_line(line, "/").has_value()) << '"' << line << '"';
}

TEST(ListingLine, DotNamesAreSkippedOnlyWhenExact) {
    auto entry = parse_line("drwxr-xr-x 2 o g 4096 Mar 5 14:07 ...", "/");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "...");
    entry = parse_line("drwxr-xr-x 2 o g 4096 Mar 5 14:07 . ", "/");  // "." with a trailing blank
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, ". ");
}

}  // namespace
