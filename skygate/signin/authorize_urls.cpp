#include "skygate/signin/authorize_urls.h"

#include "common/text/url.h"

namespace skygate::signin {

std::string loopback_authorize_url(const engine::Endpoints& endpoints, const std::string& client_id,
                                   const std::string& redirect_uri, const std::string& state) {
    return endpoints.auth_url + "?" +
           common::url::form_encode({{"client_id", client_id},
                                     {"response_type", "code"},
                                     {"redirect_uri", redirect_uri},
                                     {"response_mode", "query"},
                                     {"scope", endpoints.default_scopes},
                                     {"state", state},
                                     {"prompt", "select_account"}});
}

std::string native_login_url(const engine::Endpoints& endpoints) {
    return endpoints.auth_url + "?" +
           common::url::form_encode({{"client_id", endpoints.native_client_id},
                                     {"scope", endpoints.native_scopes},
                                     {"response_type", "code"},
                                     {"prompt", "select_account"},
                                     {"redirect_uri", endpoints.native_redirect_uri}});
}

}  // namespace skygate::signin
