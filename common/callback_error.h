#pragma once
// A failure raised by a caller's callback (a progress callback, an object the caller handed
// in). The core treats it like any other error of the step it happened in: inside a guarded
// transfer its text becomes the failure message, elsewhere it travels to the caller. The
// payload lets the binding raise the caller's original exception again. An interruption (the
// interpreter's KeyboardInterrupt, SystemExit and their kin) is no ordinary error: a step
// that counts ordinary errors as its own failures and goes on lets an interruption through.
#include <memory>
#include <stdexcept>
#include <string>

namespace common {

class CallbackError : public std::runtime_error {
public:
    CallbackError(std::string text, std::shared_ptr<void> payload, bool ordinary = true)
        : std::runtime_error(std::move(text)), payload_(std::move(payload)), ordinary_(ordinary) {}
    const std::shared_ptr<void>& payload() const noexcept { return payload_; }
    // An error of the callee's own (the interpreter's Exception), not an interruption.
    bool ordinary() const noexcept { return ordinary_; }

private:
    std::shared_ptr<void> payload_;
    bool ordinary_ = true;
};

}  // namespace common
