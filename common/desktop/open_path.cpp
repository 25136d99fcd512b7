#include "common/desktop/open_path.h"

#include "common/fs/os_error.h"
#include "common/proc/spawn.h"

namespace common::desktop {

OpenResult open_path(const std::string& target, std::string_view platform, WindowsShell& shell) {
    std::string error;
    if (platform.starts_with("win")) {
        error = shell.open(target);
    } else {
        std::string opener = platform == "darwin" ? "open" : "xdg-open";
        common::proc::DetachedOptions opts;
        opts.new_session = true;
        opts.discard_output = true;
        opts.null_stdin = false;
        int rc = common::proc::spawn_detached({opener, target}, opts);
        if (rc != 0) error = common::os_error_text(rc, opener);
    }
    if (error.empty()) return {true, "'" + target + "' açıldı."};
    return {false, "'" + target + "' açılamadı: " + error};
}

}  // namespace common::desktop
