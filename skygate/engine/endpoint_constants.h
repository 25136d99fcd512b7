#pragma once
// Fixed addresses, application identities and scopes of the OneDrive engine. The module
// exposes them as its constants; tests may point the endpoint constants at local fakes before
// they create an engine object.
#include <string>
#include <string_view>

namespace skygate::engine {

inline constexpr std::string_view kAuthTenant = "common";
inline constexpr std::string_view kIdentityBase = "https://login.microsoftonline.com/";
inline constexpr std::string_view kGraphBaseUrl = "https://graph.microsoft.com/v1.0";
inline constexpr std::string_view kDefaultRedirectUri = "http://localhost:53682/";
inline constexpr std::string_view kDefaultScopes =
    "Files.Read Files.ReadWrite Files.Read.All Files.ReadWrite.All offline_access";
inline constexpr std::string_view kNativeRedirectUri = "https://login.microsoftonline.com/common/oauth2/nativeclient";
inline constexpr std::string_view kNativeScopes =
    "Files.ReadWrite Files.ReadWrite.All Sites.Read.All offline_access";
inline constexpr int kDefaultCallbackPort = 53682;

// Build settings.
std::string_view default_client_id();
std::string_view native_client_id();
// Short address of the identity provider's device sign-in page (host/path, no scheme).
std::string_view device_login_short();
// Host name of the identity provider's base address.
std::string_view identity_host();

std::string auth_url();         // base + tenant + "/oauth2/v2.0/authorize"
std::string token_url();        // base + tenant + "/oauth2/v2.0/token"
std::string device_code_url();  // base + tenant + "/oauth2/v2.0/devicecode"

}  // namespace skygate::engine
