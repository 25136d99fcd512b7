#pragma once
// Opening a path or address with the desktop's default application.
#include <string>
#include <string_view>

#include "common/result.h"

namespace common::desktop {

// The shell's default open action of a Windows desktop, behind an interface so that the
// Windows branch runs and is tested here.
class WindowsShell {
public:
    virtual ~WindowsShell() = default;
    // Returns an empty text on success, else the shell's description of the failure.
    virtual std::string open(const std::string& target) = 0;
};

// Opens `target` with the platform's opener: the shell on Windows, "open" on "darwin",
// "xdg-open" elsewhere, started detached in a session of its own and never waited for.
// "'<target>' açıldı.", or the failure "'<target>' açılamadı: <why>" (Kind::Os with the
// opener's errno when it could not be started).
common::Result<common::Done> open_path(const std::string& target, std::string_view platform, WindowsShell& shell);

}  // namespace common::desktop
