#include "skygate/signin/browser_opener.h"

#include <cxxabi.h>

#include "common/proc/spawn.h"
#include "common/desktop/windows_shell.h"

namespace skygate::signin {

void open_url_in_browser(const std::string& url, std::string_view platform) {
    try {
        common::desktop::EmulatedWindowsShell shell;
        if (common::desktop::open_path(url, platform, shell).ok()) return;
        if (platform.starts_with("win") || platform == "darwin") return;
        common::proc::DetachedOptions opts;
        opts.new_session = true;
        opts.discard_output = true;
        opts.null_stdin = true;
        common::proc::spawn_detached({"sensible-browser", url}, opts);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

}  // namespace skygate::signin
