/*
 * Reads the loopback sign-in settings and derives the callback server's port from the redirect
 * address.
 */
#include "skygate/signin/loopback_setup.h"

#include "common/text/url.h"
#include "skygate/engine/endpoint_constants.h"

namespace skygate::signin {

int callback_port(const std::string& redirect_uri) {
    auto port = common::url::port(common::url::split(redirect_uri));
    return port && *port != 0 ? *port : engine::kDefaultCallbackPort;
}

LoopbackSetup loopback_setup(const engine::SettingsStore& settings, const engine::Endpoints& endpoints) {
    LoopbackSetup s;
    s.client_id = settings.text_or("client_id", endpoints.default_client_id);
    s.redirect_uri = settings.text_or("redirect_uri", endpoints.default_redirect_uri);
    s.port = callback_port(s.redirect_uri);
    return s;
}

}  // namespace skygate::signin
