/*
 * Guards the shared sign-in outcome and the one-shot event with one mutex. The handler records an
 * outcome and sets the event, and the waiting call blocks on the condition variable until then or
 * until its limit.
 */
#include "skygate/signin/oauth_callback_context.h"

#include <algorithm>
#include <chrono>

namespace skygate::signin {

void OAuthCallbackContext::record_ok() {
    std::lock_guard lock(mutex_);
    outcome_.emplace();
}

void OAuthCallbackContext::record_error(std::string text) {
    std::lock_guard lock(mutex_);
    // A recorded success is never overwritten; among failures, the last one wins.
    if (!outcome_ || !outcome_->ok()) outcome_.emplace(common::failed(std::move(text)));
}

std::optional<common::Result<void>> OAuthCallbackContext::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void OAuthCallbackContext::set_event() {
    {
        std::lock_guard lock(mutex_);
        event_ = true;
    }
    cv_.notify_all();
}

bool OAuthCallbackContext::is_set() const {
    std::lock_guard lock(mutex_);
    return event_;
}

bool OAuthCallbackContext::wait(double seconds) const {
    std::unique_lock lock(mutex_);
    // A zero, negative or NaN limit only reports the event's current state, without waiting.
    if (!(seconds > 0)) return event_;
    // Beyond a century the limit makes no difference, and the clock arithmetic stays in range.
    const auto limit = std::chrono::duration<double>(std::min(seconds, 3.2e9));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    return cv_.wait_until(lock, deadline, [this] { return event_; });
}

}  // namespace skygate::signin
