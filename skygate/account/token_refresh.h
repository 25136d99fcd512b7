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

// The application id and scope of a refresh, from the token map and the settings.
struct RefreshClient {
    std::string client_id;
    std::string scope;
};
RefreshClient refresh_client(const engine::Json& tokens, const engine::SettingsStore& settings, const engine::Endpoints& endpoints);

}  // namespace skygate::account
