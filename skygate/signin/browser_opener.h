#pragma once
// Opening an address in the user's web browser, never waiting for the browser.
#include <string>
#include <string_view>

namespace skygate::signin {

// _open_url_in_browser: the desktop's default opener first (open_path); only when that
// cannot be started, the platform's web-browser opener ("sensible-browser" outside Windows
// and macOS). Never fails; every outcome is dropped.
void open_url_in_browser(const std::string& url, std::string_view platform);

}  // namespace skygate::signin
