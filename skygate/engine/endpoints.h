#pragma once
// The addresses and application identities one engine object works with. The module reads
// them from its constants when it creates an engine object, so tests can point them at
// local fakes.
#include <string>

#include "skygate/engine/endpoint_constants.h"

namespace skygate::engine {

struct Endpoints {
    std::string auth_url = engine::auth_url();
    std::string token_url = engine::token_url();
    std::string device_code_url = engine::device_code_url();
    std::string graph_base_url = std::string(kGraphBaseUrl);
    std::string default_client_id = std::string(engine::default_client_id());
    std::string native_client_id = std::string(engine::native_client_id());
    std::string default_redirect_uri = std::string(kDefaultRedirectUri);
    std::string default_scopes = std::string(kDefaultScopes);
    std::string native_redirect_uri = std::string(kNativeRedirectUri);
    std::string native_scopes = std::string(kNativeScopes);
};

}  // namespace skygate::engine
