#pragma once
// What the engine object has learnt about its tokens while it ran: the identity platform
// refused to refresh them, or Graph refused the access token (401). The note belongs to the
// token map it was made for: a new sign-in or a successful refresh installs another map, and
// the note no longer applies. Any thread; never blocks beyond its own short lock.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "skygate/engine/token_store.h"

namespace skygate::engine {

class SessionRefusal {
public:
    // Notes that `map` was refused, and why (a Turkish text for the user).
    void note(const TokenMap& map, std::string reason) {
        std::lock_guard lock(mutex_);
        refused_ = map;
        reason_ = std::move(reason);
    }

    // Why `current` was refused, when it was.
    std::optional<std::string> reason_for(const TokenMap& current) const {
        std::lock_guard lock(mutex_);
        if (!current || refused_.lock() != current) return std::nullopt;
        return reason_;
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<const Json> refused_;
    std::string reason_;
};

}  // namespace skygate::engine
