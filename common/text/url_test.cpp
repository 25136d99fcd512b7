#include "common/text/url.h"

#include <gtest/gtest.h>

namespace u = common::url;

TEST(Quote, PathAndFormEncoding) {
    EXPECT_EQ(u::quote_path("/Foto\xC4\x9F" "raflar/a b:c#?%~-._"), "/Foto%C4%9Fraflar/a%20b%3Ac%23%3F%25~-._");
    EXPECT_EQ(u::quote_plus("Files.Read offline_access"), "Files.Read+offline_access");
    EXPECT_EQ(u::quote_plus("http://localhost:53682/"), "http%3A%2F%2Flocalhost%3A53682%2F");
    EXPECT_EQ(u::form_encode({{"a", "1 2"}, {"b", "x&y=z"}}), "a=1+2&b=x%26y%3Dz");
}

TEST(ParseQuery, DropsPairsWithoutValueAndDecodes) {
    auto p = u::parse_query("code=a%2Bb+c&empty=&flag&code=second&state=%C4%9F");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"code", "a+b c"}));
    EXPECT_EQ(u::first_value(p, "code"), "a+b c");
    EXPECT_EQ(u::first_value(p, "state"), "\xC4\x9F");
    EXPECT_FALSE(u::first_value(p, "empty").has_value());
    EXPECT_EQ(u::unquote_plus("%FF"), "\xEF\xBF\xBD");
}

TEST(Unquote, KeepsPlusAndReplacesBrokenUtf8) {
    EXPECT_EQ(u::unquote("/dav/Ozel%20Dosya+1.txt"), "/dav/Ozel Dosya+1.txt");
    EXPECT_EQ(u::unquote("Y%C4%B1ll%C4%B1k%2fx%zz%4"), "Y\xC4\xB1ll\xC4\xB1k/x%zz%4");
    EXPECT_EQ(u::unquote("a%FFb%C4"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(WithoutQuery, DropsQueryAndFragment) {
    EXPECT_EQ(u::without_query("https://h.example/dl/1?token=secret&x=1"), "https://h.example/dl/1");
    EXPECT_EQ(u::without_query("http://127.0.0.1:8/a#frag?x"), "http://127.0.0.1:8/a");
    EXPECT_EQ(u::without_query("https://h.example/plain"), "https://h.example/plain");
    EXPECT_EQ(u::without_query(""), "");
}

TEST(Split, PartsAndPort) {
    auto p = u::split("HTTP://User@LocalHost:8080/cb?x=1#frag");
    EXPECT_EQ(p.scheme, "http");
    EXPECT_EQ(p.host, "localhost");
    EXPECT_EQ(p.path, "/cb");
    EXPECT_EQ(p.query, "x=1");
    EXPECT_EQ(p.fragment, "frag");
    EXPECT_EQ(u::port(p), 8080);
    EXPECT_EQ(u::port(u::split("http://localhost/")), std::nullopt);
    EXPECT_EQ(u::port(u::split("http://localhost:/")), std::nullopt);
    EXPECT_EQ(u::port(u::split("http://[::1]:99/")), 99);
    EXPECT_THROW(u::port(u::split("http://localhost:abc/")), u::UrlError);
    EXPECT_THROW(u::port(u::split("http://localhost:70000/")), u::UrlError);
}
