#include "skygate/account/loopback_setup.h"

#include "common/text/url.h"
#include "skygate/account/constants.h"

namespace skygate::account {

namespace {

std::string setting_or(const SettingsStore& settings, std::string_view key, const std::string& fallback) {
    auto value = settings.trimmed_text(key, fallback);
    if (!value || value->empty()) return fallback;
    return *value;
}

}  // namespace

int callback_port(const std::string& redirect_uri) {
    auto port = common::url::port(common::url::split(redirect_uri));
    return port && *port != 0 ? *port : kDefaultCallbackPort;
}

LoopbackSetup loopback_setup(const SettingsStore& settings, const Endpoints& endpoints) {
    LoopbackSetup s;
    s.client_id = setting_or(settings, "client_id", endpoints.default_client_id);
    s.redirect_uri = setting_or(settings, "redirect_uri", endpoints.default_redirect_uri);
    s.port = callback_port(s.redirect_uri);
    return s;
}

}  // namespace skygate::account
