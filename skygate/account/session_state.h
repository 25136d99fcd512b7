#pragma once
// Whether the stored sign-in can still be used, for the host's status: told from the token
// map alone while the access token counts as fresh (no request), else by trying the refresh.
// Blocks while a refresh runs (the engine's lock, then the token request): call it with the
// GIL released. Any thread.
#include <string>

#include "skygate/engine/engine.h"

namespace skygate::account {

struct SessionState {
    enum class Kind {
        SignedOut,  // nothing stored
        Active,     // a fresh access token (or one of no known expiry), or a refreshed one
        Expired,    // refused: by the identity platform (refresh) or by Graph (401), or stale with
                    // nothing to renew it; `detail` says which, for the user
        Unknown,    // the refresh could not be done or was not tried; `detail` says why
    };
    Kind kind = Kind::SignedOut;
    std::string detail;
};

// With `may_refresh` false no request is ever sent: a stale token that could be refreshed is
// Unknown.
SessionState session_state(Engine& engine, bool may_refresh);

// "signed_out", "active", "expired", "unknown".
const char* state_name(SessionState::Kind kind);

}  // namespace skygate::account
