#pragma once
// The identity provider's authorize addresses of the two redirect sign-ins.
#include <string>

#include "skygate/engine/endpoints.h"

namespace skygate::signin {

// Loopback sign-in: auth_url "?" client_id, response_type=code, redirect_uri,
// response_mode=query, scope (the default scopes), state, prompt=select_account,
// form-encoded in this order.
std::string loopback_authorize_url(const engine::Endpoints& endpoints, const std::string& client_id,
                                   const std::string& redirect_uri, const std::string& state);

// Native-client sign-in: auth_url "?" client_id, scope, response_type=code,
// prompt=select_account, redirect_uri, all from the native-client constants.
std::string native_login_url(const engine::Endpoints& endpoints);

}  // namespace skygate::signin
