/*
 * Table tests pinning the endpoint text for the root and for quoted paths, and the child path
 * joined onto several parent forms.
 */
#include "skygate/drive/remote_path.h"

#include <gtest/gtest.h>

using namespace skygate::drive;

TEST(EncodeRemotePath, RootAndQuoting) {
    // Only outer slashes are trimmed ("a//b" keeps its double slash). The characters ~ - . _ stay
    // as they are, while space, ':', '#', '?', '%' and each byte of a non-ASCII character are
    // percent-encoded.
    struct Case { const char* in; const char* out; } cases[] = {
        {"", "/me/drive/root"},
        {"/", "/me/drive/root"},
        {"//", "/me/drive/root"},
        {"/Skorvin_Yedekler/Resimler", "/me/drive/root:/Skorvin_Yedekler/Resimler:"},
        {"Skorvin_Yedekler/Resimler", "/me/drive/root:/Skorvin_Yedekler/Resimler:"},
        {"/Skorvin_Yedekler/Resimler/", "/me/drive/root:/Skorvin_Yedekler/Resimler:"},
        {"a//b", "/me/drive/root:/a//b:"},
        {" x ", "/me/drive/root:/%20x%20:"},
        {"/Fotoğraflar", "/me/drive/root:/Foto%C4%9Fraflar:"},
        {"/a~b-c.d_e", "/me/drive/root:/a~b-c.d_e:"},
        {"/a:b#c?d%e", "/me/drive/root:/a%3Ab%23c%3Fd%25e:"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_remote_path(c.in), c.out) << c.in;
}

TEST(ChildPath, ParentForms) {
    // "" and "//" both act as the root, while "A" keeps its missing leading slash.
    struct Case { const char* parent; const char* out; } cases[] = {
        {"/", "/n"}, {"", "/n"}, {"/A", "/A/n"}, {"/A/", "/A/n"}, {"/A//", "/A/n"}, {"A", "A/n"}, {"//", "/n"},
    };
    for (const auto& c : cases) EXPECT_EQ(child_path(c.parent, "n"), c.out) << c.parent;
    EXPECT_EQ(item_address("ABC!12"), "/me/drive/items/ABC!12");
}
