#include <gtest/gtest.h>

#include "crosslink/bridge/webdav/address.h"
#include "crosslink/bridge/webdav/headers.h"

namespace crosslink::webdav {
namespace {

constexpr const char* kYandex = "https://webdav.yandex.ru";

Target target(std::string provider, std::string host, std::string user = "", std::string secret = "") {
    Target t;
    t.provider = std::move(provider);
    t.host_or_path = std::move(host);
    t.username = std::move(user);
    t.secret = std::move(secret);
    return t;
}

TEST(WebdavAddress, BaseUrlByProvider) {
    EXPECT_EQ(base_url(target("webdav", "https://cloud.example/remote.php/dav///"), kYandex),
              "https://cloud.example/remote.php/dav");
    EXPECT_EQ(base_url(target("webdav", " http://h:8080/x "), kYandex), " http://h:8080/x ");  // nothing trimmed
    EXPECT_EQ(base_url(target("yandex_disk", "https://elsewhere/"), kYandex), kYandex);
    EXPECT_EQ(base_url(target("Yandex_disk", "https://elsewhere/"), kYandex), "https://elsewhere");
}

TEST(WebdavAddress, FolderForms) {
    struct Case { const char* in; const char* listing; const char* upload; const char* download; } cases[] = {
        {"", "/", "", "/"},
        {"/", "/", "", "/"},
        {"//", "/", "", "/"},
        {"Belgeler/Faturalar/", "/Belgeler/Faturalar", "/Belgeler/Faturalar", "/Belgeler/Faturalar/"},
        {"//a//b//", "/a//b", "/a//b", "/a//b//"},
        {"/Yedek/2024", "/Yedek/2024", "/Yedek/2024", "/Yedek/2024"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listing_folder(c.in), c.listing) << c.in;
        EXPECT_EQ(upload_folder(c.in), c.upload) << c.in;
        EXPECT_EQ(download_path(c.in), c.download) << c.in;
    }
}

TEST(WebdavAddress, PathsArePercentEncoded) {
    EXPECT_EQ(request_address("https://h/dav", "/Yıllık Rapor"), "https://h/dav/Y%C4%B1ll%C4%B1k%20Rapor");
    EXPECT_EQ(request_address("https://h", "/a+b&c#d?e:f;g=h%i/-._~"),
              "https://h/a%2Bb%26c%23d%3Fe%3Af%3Bg%3Dh%25i/-._~");
    EXPECT_EQ(request_address("https://h", "/"), "https://h/");
}

TEST(WebdavAddress, OnlyHttpAndHttpsAddressesWithAHost) {
    for (const char* ok : {"http://127.0.0.1:8080/", "https://h/dav/x", "HTTPS://H/"})
        EXPECT_FALSE(address_problem(ok)) << ok;
    for (const char* bad : {"/", "cloud.example/dav/", "ftp://h/", "file:///etc/passwd", "https:///x", "h:80/x"}) {
        auto problem = address_problem(bad);
        ASSERT_TRUE(problem) << bad;
        EXPECT_EQ(problem->kind, common::Error::Kind::Refused);
    }
    // The message never repeats the address: it may hold credentials a user typed in.
    EXPECT_EQ(address_problem("ftp://user:pw@h/")->message.find("pw"), std::string::npos);
}

TEST(WebdavHeaders, BasicFirstThenExtrasInOrder) {
    auto h = request_headers(target("webdav", "", "kullanıcı", "şifre"), {{"Depth", "1"}, {"X-A", "a"}});
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].name, "Authorization");
    EXPECT_EQ(h[0].value, "Basic a3VsbGFuxLFjxLE6xZ9pZnJl");
    EXPECT_EQ(h[1].name, "Depth");
    EXPECT_EQ(h[2].name, "X-A");

    // Empty credentials are a lone colon; an extra of the same spelling replaces in place.
    auto empty = request_headers(target("webdav", ""));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].value, "Basic Og==");
    auto replaced = request_headers(target("webdav", ""), {{"Authorization", "Bearer t"}, {"authorization", "x"}});
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].value, "Bearer t");
    EXPECT_EQ(replaced[1].name, "authorization");
}

}  // namespace
}  // namespace crosslink::webdav
