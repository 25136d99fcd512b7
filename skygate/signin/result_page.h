#pragma once
// The HTML page the loopback callback server shows the browser at the end of a sign-in.
#include <string>
#include <string_view>

namespace skygate::signin {

struct PageText {
    bool success = false;
    std::string title_html;    // markup, inserted as it is
    std::string message_html;  // markup, inserted as it is (escape what came from outside)
};

// The whole page: accent colour "#99D5C9" for success, "#E5989B" otherwise, and the
// security note naming `identity_host` (escaped here) and 127.0.0.1:`port`.
std::string result_page(const PageText& text, std::string_view identity_host, int port);

}  // namespace skygate::signin
