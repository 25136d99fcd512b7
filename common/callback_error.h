#pragma once
// A failure raised by a caller's callback (a progress callback, an object the caller handed
// in). The core treats it like any other error of the step it happened in: inside a guarded
// transfer its text becomes the failure message, elsewhere it travels to the caller. The
// payload lets the binding raise the caller's original exception again.
#include <memory>
#include <stdexcept>
#include <string>

namespace common {

class CallbackError : public std::runtime_error {
public:
    CallbackError(std::string text, std::shared_ptr<void> payload)
        : std::runtime_error(std::move(text)), payload_(std::move(payload)) {}
    const std::shared_ptr<void>& payload() const noexcept { return payload_; }

private:
    std::shared_ptr<void> payload_;
};

}  // namespace common
