#pragma once
// The (success flag, message) pair of the drive operations.
#include <string>

namespace skygate::drive {

struct DriveResult {
    bool ok = false;
    std::string message;
};

}  // namespace skygate::drive
