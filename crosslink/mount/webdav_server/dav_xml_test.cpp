#include "crosslink/mount/webdav_server/dav_xml.h"

#include <gtest/gtest.h>

#include "common/xml/document.h"

namespace crosslink::mount {
namespace {

TEST(DavXml, TextEscaping) {
    EXPECT_EQ(xml_text("R&D <draft>.txt"), "R&amp;D &lt;draft&gt;.txt");
    EXPECT_EQ(xml_text("a\"b'c"), "a\"b'c");
    EXPECT_EQ(xml_text("\xC3\xA7" "ay &amp;"), "\xC3\xA7" "ay &amp;amp;");
}

TEST(DavXml, FileAndFolderElements) {
    DriveItem file{"R&D <draft>.txt", false, 12, "12 B", {}};
    EXPECT_EQ(prop_element(file, "/Docs/R&D <draft>.txt"),
              "  <D:response>\n"
              "    <D:href>/Docs/R%26D%20%3Cdraft%3E.txt</D:href>\n"
              "    <D:propstat>\n"
              "      <D:prop>\n"
              "        <D:displayname>R&amp;D &lt;draft&gt;.txt</D:displayname>\n"
              "        <D:resourcetype></D:resourcetype>\n"
              "        <D:getcontentlength>12</D:getcontentlength>\n"
              "      </D:prop>\n"
              "      <D:status>HTTP/1.1 200 OK</D:status>\n"
              "    </D:propstat>\n"
              "  </D:response>");
    DriveItem root{"", true, 0, "", {}};
    const std::string e = prop_element(root, "/");
    EXPECT_NE(e.find("<D:href>/</D:href>"), std::string::npos);
    EXPECT_NE(e.find("<D:displayname>Skorvin_OneDrive</D:displayname>"), std::string::npos);
    EXPECT_NE(e.find("<D:resourcetype><D:collection/></D:resourcetype>"), std::string::npos);
    DriveItem folder{"My Files", true, 5, "", {}};
    EXPECT_NE(prop_element(folder, "/My Files").find("<D:href>/My%20Files/</D:href>"), std::string::npos);
}

TEST(DavXml, DocumentIsWellFormedWithAwkwardNames) {
    const char* names[] = {"a<b", "x&y", "q\"uo'te", "\xC3\xA7" "ay \xE2\x98\x81", "]]>"};
    std::vector<std::string> elements;
    for (const char* n : names) elements.push_back(prop_element(DriveItem{n, false, 1, "", {}}, std::string("/") + n));
    const std::string doc = multistatus(elements);
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n", 0), 0u);
    EXPECT_EQ(doc.substr(doc.size() - 17), "\n</D:multistatus>");
    auto parsed = common::xml::Document::parse(doc);
    ASSERT_TRUE(parsed) << parsed.error().message;
}

}  // namespace
}  // namespace crosslink::mount
