#include "common/desktop/open_path.h"

#include <utility>

#include "common/proc/spawn.h"

namespace common::desktop {

common::Result<common::Done> open_path(const std::string& target, std::string_view platform, WindowsShell& shell) {
    const std::string failed = "'" + target + "' açılamadı: ";
    if (platform.starts_with("win")) {
        std::string error = shell.open(target);
        if (!error.empty()) return common::failed(failed + error);
    } else {
        std::string opener = platform == "darwin" ? "open" : "xdg-open";
        common::proc::DetachedOptions opts;
        opts.new_session = true;
        opts.discard_output = true;
        opts.null_stdin = false;
        if (int rc = common::proc::spawn_detached({opener, target}, opts); rc != 0) {
            common::Error e = common::Error::os(rc, opener);
            e.message = failed + e.message;
            return common::fail(std::move(e));
        }
    }
    return common::Done{"'" + target + "' açıldı."};
}

}  // namespace common::desktop
