#include "common/text/html.h"
#include "skygate/signin/result_page.h"

#include <gtest/gtest.h>

using namespace skygate::signin;

TEST(ResultPage, WholeSuccessPage) {
    const std::string page = result_page({true, "T<b>", "M"}, "login.example", 53682);
    EXPECT_EQ(page,
              "<!DOCTYPE html>\n<html>\n"
              "<head><meta charset=\"utf-8\"><title>Skorvin Duzar — Microsoft OneDrive OAuth2 Geri Dönüşü</title></head>\n"
              "<body style=\"background:#14161B;color:#E5E7EB;font-family:sans-serif;text-align:center;padding-top:70px;\">\n"
              "<div style=\"display:inline-block;max-width:620px;background:#1C2029;border:1px solid #99D5C9;"
              "border-radius:12px;padding:32px 42px;\">\n"
              "<h2 style=\"color:#99D5C9;font-weight:400;margin-top:0;\">T<b></h2>\n"
              "<p style=\"color:#D1D5DB;line-height:1.5;\">M</p>\n"
              "<hr style=\"border:none;border-top:1px solid rgba(255,255,255,0.08);margin:20px 0;\">\n"
              "<p style=\"color:#9CC5E3;font-size:12px;line-height:1.4;\">🔒 <b>Güvenlik Bilgisi (RFC 8252 Loopback):</b> "
              "Microsoft girişinizi <code>login.example</code> üzerinde tamamladıktan sonra,<br>tek kullanımlık "
              "yetkilendirme kodunu bilgisayarınızdaki Skorvin Duzar uygulamasına iletmek için bu yerel adrese "
              "(<code>127.0.0.1:53682</code>) yönlendirmiştir.<br>Şifreniz yalnızca Microsoft sunucularında "
              "işlenmiştir.</p>\n</div>\n</body>\n</html>\n");
}

TEST(ResultPage, FailureColourAndEscaping) {
    const std::string page = result_page({false, "x", "y"}, "<evil>", 8080);
    EXPECT_EQ(page.find("#99D5C9"), std::string::npos);
    EXPECT_NE(page.find("border:1px solid #E5989B;"), std::string::npos);
    EXPECT_NE(page.find("<h2 style=\"color:#E5989B;"), std::string::npos);
    EXPECT_NE(page.find("<code>&lt;evil&gt;</code>"), std::string::npos);
    EXPECT_NE(page.find("<code>127.0.0.1:8080</code>"), std::string::npos);
    EXPECT_EQ(common::text::html_escape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;");
}
