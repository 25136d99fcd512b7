#include "skygate/signin/result_page.h"

#include "common/text/html.h"
#include "common/text/numbers.h"

namespace skygate::signin {

std::string result_page(const PageText& text, std::string_view identity_host, int port) {
    const std::string accent = text.success ? "#99D5C9" : "#E5989B";
    std::string page;
    page += "<!DOCTYPE html>\n";
    page += "<html>\n";
    page += "<head><meta charset=\"utf-8\"><title>Skorvin Duzar — Microsoft OneDrive OAuth2 Geri Dönüşü</title></head>\n";
    page += "<body style=\"background:#14161B;color:#E5E7EB;font-family:sans-serif;text-align:center;padding-top:70px;\">\n";
    page += "<div style=\"display:inline-block;max-width:620px;background:#1C2029;border:1px solid " + accent +
            ";border-radius:12px;padding:32px 42px;\">\n";
    page += "<h2 style=\"color:" + accent + ";font-weight:400;margin-top:0;\">" + text.title_html + "</h2>\n";
    page += "<p style=\"color:#D1D5DB;line-height:1.5;\">" + text.message_html + "</p>\n";
    page += "<hr style=\"border:none;border-top:1px solid rgba(255,255,255,0.08);margin:20px 0;\">\n";
    page += "<p style=\"color:#9CC5E3;font-size:12px;line-height:1.4;\">";
    page += "🔒 <b>Güvenlik Bilgisi (RFC 8252 Loopback):</b> Microsoft girişinizi <code>";
    page += common::text::html_escape(identity_host);
    page += "</code> üzerinde tamamladıktan sonra,<br>";
    page += "tek kullanımlık yetkilendirme kodunu bilgisayarınızdaki Skorvin Duzar uygulamasına iletmek için bu yerel adrese (<code>127.0.0.1:";
    page += common::text::decimal(port);
    page += "</code>) yönlendirmiştir.<br>";
    page += "Şifreniz yalnızca Microsoft sunucularında işlenmiştir.</p>\n";
    page += "</div>\n";
    page += "</body>\n";
    page += "</html>\n";
    return page;
}

}  // namespace skygate::signin
