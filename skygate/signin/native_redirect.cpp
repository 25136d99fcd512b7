/*
 * Completes the native-client redirect sign-in. It takes the authorization code out of what the
 * user pasted and redeems it at the token endpoint with the native client's id, redirect and
 * scopes. It then saves the tokens or reports why it could not.
 */
#include "skygate/signin/native_redirect.h"

#include "common/text/unicode.h"
#include "common/text/url.h"
#include "skygate/account/identity_form.h"
#include "skygate/signin/reply_redaction.h"

namespace skygate::signin {

std::string code_from_pasted(std::string_view text) {
    // Text without "code=" is taken as the code itself.
    if (text.find("code=") == std::string_view::npos) return std::string(text);
    const common::url::Parts parts = common::url::split(text);
    auto code = common::url::first_value(common::url::parse_query(parts.query), "code");
    // The whole text is returned unchanged when the query has no non-empty code. This happens, for
    // instance, when "code=" appears only in the fragment, or when "code=abc&..." has no query
    // part at all.
    return code ? *code : std::string(text);
}

common::Result<common::Done> authenticate_with_native_redirect_url(Engine& engine,
                                                                   std::string_view redirected_url_or_code) {
    const std::string_view text = common::text::strip(redirected_url_or_code);
    if (text.empty()) return common::failed("Lütfen Microsoft girişinden sonraki adres çubuğu URL'sini veya kodu yapıştırın.");
    const std::string code = code_from_pasted(text);

    const engine::Endpoints& e = engine.endpoints();
    auto reply = account::post_form(engine.http(), e.token_url,
                                 {{"client_id", e.native_client_id},
                                  {"redirect_uri", e.native_redirect_uri},
                                  {"code", code},
                                  {"grant_type", "authorization_code"},
                                  {"scope", e.native_scopes}});
    // Success requires an object with access_token; any other reply falls to the failure message
    // built from its text.
    if (reply && reply->is_object() && reply->contains("access_token")) {
        (*reply)["auth_client_id"] = e.native_client_id;
        engine.tokens().save(std::move(*reply), engine.clock().now());
        return common::Done{"Microsoft OneDrive hesabına doğrudan resmi URL ile bağlanıldı!"};
    }
    const std::string detail = reply ? reply_text(*reply) : failure_text(reply.error().message);
    return common::failed("Microsoft Native Token alınamadı: " + detail);
}

}  // namespace skygate::signin
