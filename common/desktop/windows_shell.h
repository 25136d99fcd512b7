#pragma once
// Our stand-in for the Windows shell's default open action on machines without it: the
// target must be an address with a scheme or an existing path, which is then handed to the
// desktop opener of this machine.
#include "common/desktop/open_path.h"

namespace common::desktop {

class EmulatedWindowsShell : public WindowsShell {
public:
    std::string open(const std::string& target) override;
};

}  // namespace common::desktop
