#pragma once
// The progress callback of long operations (transfers, backups), shared by both modules.
//
// Called with a percent (0-100) and a message on the thread that runs the operation. It may
// throw (common::CallbackError when the caller's callback failed); each operation says where
// that ends its work and where it reaches the caller. An empty function reports nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace common {

using Progress = std::function<void(std::int64_t percent, const std::string& message)>;

}  // namespace common
