#pragma once
// The token check and refresh that every Graph request starts with.
#include <optional>
#include <string>

#include "skygate/engine/engine.h"

namespace skygate::account {

// _ensure_valid_access_token: the stored access token while it counts as fresh, else a
// refreshed one (one request for all threads: they wait on the engine's lock). nullopt when
// nothing usable is stored. A failed refresh returns the stored token unchanged.
std::optional<std::string> ensure_valid_access_token(Engine& engine);

// The token check with what became of the refresh: what ensure_valid_access_token returns,
// and whether a refresh was due and how it ended. A refusal by the identity platform (an error
// reply of 4xx) is also noted in the engine's session_refusal() for the stored map.
struct TokenCheck {
    enum class Refresh {
        NotDue,          // no tokens, or an access token that counts as fresh
        NoRefreshToken,  // the access token is stale and nothing can renew it
        Refreshed,       // a new access token was stored
        Refused,         // the identity platform refused the refresh (`detail`: its error code)
        Failed,          // the platform could not be asked or gave no usable answer (`detail`)
    };
    std::optional<std::string> token;
    Refresh refresh = Refresh::NotDue;
    std::string detail;
};
TokenCheck check_access_token(Engine& engine);

// Whether the token map's access token counts as fresh now (steps 3-4 of the check): no request.
bool access_token_is_fresh(const Engine& engine, const engine::Json& tokens);

// The application id and scope of a refresh, from the token map and the settings.
struct RefreshClient {
    std::string client_id;
    std::string scope;
};
RefreshClient refresh_client(const engine::Json& tokens, const engine::SettingsStore& settings, const engine::Endpoints& endpoints);

}  // namespace skygate::account
