/*
 * Returns the build-time client identities and composes the identity provider's addresses from
 * kIdentityBase and kAuthTenant.
 */
#include "skygate/engine/endpoint_constants.h"

namespace skygate::engine {

std::string_view default_client_id() { return SKYGATE_DEFAULT_CLIENT_ID; }
std::string_view native_client_id() { return SKYGATE_NATIVE_CLIENT_ID; }
std::string_view device_login_short() { return SKYGATE_DEVICE_LOGIN_SHORT; }

std::string_view identity_host() {
    std::string_view base = kIdentityBase;
    base.remove_prefix(base.find("//") + 2);
    return base.substr(0, base.find('/'));
}

namespace {
std::string endpoint(std::string_view path) {
    // kIdentityBase ends in '/', so the tenant is appended with no separator.
    std::string out(kIdentityBase);
    out += kAuthTenant;
    out += path;
    return out;
}
}  // namespace

std::string auth_url() { return endpoint("/oauth2/v2.0/authorize"); }
std::string token_url() { return endpoint("/oauth2/v2.0/token"); }
std::string device_code_url() { return endpoint("/oauth2/v2.0/devicecode"); }

}  // namespace skygate::engine
