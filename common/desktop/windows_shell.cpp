#include "common/desktop/windows_shell.h"

#include <sys/stat.h>

#include "common/fs/os_error.h"
#include "common/proc/spawn.h"
#include "common/text/url.h"

namespace common::desktop {

std::string EmulatedWindowsShell::open(const std::string& target) {
    auto parts = common::url::split(target);
    bool address = parts.scheme.size() > 1 && !parts.netloc.empty();
    struct stat st{};
    if (!address && ::stat(target.c_str(), &st) != 0) {
        // The shell's own text for ERROR_FILE_NOT_FOUND.
        return "[WinError 2] The system cannot find the file specified: '" + target + "'";
    }
    int rc = common::proc::spawn_detached({"xdg-open", target});
    return rc == 0 ? std::string() : common::os_error_text(rc, "xdg-open");
}

}  // namespace common::desktop
