#pragma once
// What a loopback browser sign-in takes from the settings: the application id, the redirect
// address and the port of the callback server.
#include <string>

#include "skygate/engine/endpoints.h"
#include "skygate/engine/settings_store.h"

namespace skygate::signin {

struct LoopbackSetup {
    std::string client_id;     // trimmed setting, or the default id when absent or empty
    std::string redirect_uri;  // trimmed setting, or the default redirect when absent or empty
    int port = 0;              // the port written in redirect_uri; the default one when none or 0
};

// A setting that is not text counts as absent. Throws common::url::UrlError when the port
// part of the redirect address is not a number or lies outside 0-65535.
LoopbackSetup loopback_setup(const engine::SettingsStore& settings, const engine::Endpoints& endpoints);

// The callback port named by `redirect_uri`, kDefaultCallbackPort when it names none (or
// 0); only the port is taken from the address. Throws common::url::UrlError.
int callback_port(const std::string& redirect_uri);

}  // namespace skygate::signin
