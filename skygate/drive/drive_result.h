#pragma once
// The (success flag, message) pair of the drive operations, and the progress callback of
// transfers.
#include <cstdint>
#include <functional>
#include <string>

namespace skygate::drive {

struct DriveResult {
    bool ok = false;
    std::string message;
};

// Called with a percent (0-100) and a message on the caller's thread. It may throw
// (common::CallbackError when the caller's callback failed); each operation says where that
// ends the transfer and where it reaches the caller.
using Progress = std::function<void(int64_t percent, const std::string& message)>;

}  // namespace skygate::drive
