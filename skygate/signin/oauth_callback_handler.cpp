/*
 * Answers each request to the loopback callback server. The target is read as a CallbackQuery, and
 * favicon or unrelated requests get an empty 204. A real callback is checked against the context's
 * state, then either records the provider's error or redeems the code and saves the tokens, and
 * finally gets an HTML result page. EventOnExit sets the context's event when handling ends, so
 * the waiting call wakes whether the page was written or an exception escaped.
 */
#include "common/text/html.h"
#include "skygate/signin/oauth_callback_handler.h"

#include <cxxabi.h>

#include <exception>

#include "skygate/engine/endpoint_constants.h"
#include "skygate/signin/callback_query.h"
#include "skygate/account/identity_form.h"
#include "skygate/signin/reply_redaction.h"
#include "skygate/signin/result_page.h"

namespace skygate::signin {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFailedTitle = "Microsoft OAuth Girişi İptal Edildi veya Hata Oluştu";
constexpr const char* kTokenFailedTitle = "⚠ Microsoft Token Alınamadı";
constexpr const char* kSuccessTitle = "✓ Skorvin Duzar — Microsoft OneDrive Bağlantısı Başarıyla Kuruldu";
constexpr const char* kSuccessMessage =
    "Microsoft'tan güvenli erişim anahtarı (OAuth2 Token) alındı ve kaydedildi. Bu sekmeden çıkıp Skorvin Duzar "
    "uygulamasına dönebilirsiniz.";

// A 204 with no body; favicon and stray requests end here without touching the context or the
// event.
void send_empty(common::net::ResponseWriter& response) {
    response.status(204);
    response.end_headers();
}

PageText failure_page(const std::string& detail) {
    return {false, kFailedTitle, "Detay: " + common::text::html_escape(detail)};
}

// Text from the provider is HTML-escaped before it enters the page.
PageText token_failure_page(const std::string& detail) {
    return {false, kTokenFailedTitle,
            "Lütfen Skorvin Duzar içerisinden 'Cihaz Kodu (" + common::text::html_escape(engine::device_login_short()) +
                ")' yöntemini deneyin.<br><br>Detay: " + common::text::html_escape(detail)};
}

// Sets the event however the request ends past the point where it became the callback, so
// that the waiting call never sits out its whole limit for a page that could not be written.
class EventOnExit {
public:
    explicit EventOnExit(OAuthCallbackContext& c) : context_(c) {}
    ~EventOnExit() { context_.set_event(); }
    EventOnExit(const EventOnExit&) = delete;
    EventOnExit& operator=(const EventOnExit&) = delete;

private:
    OAuthCallbackContext& context_;
};

}  // namespace

OAuthCallbackHandler::OAuthCallbackHandler(std::shared_ptr<OAuthCallbackContext> context)
    : context_(std::move(context)) {}

void OAuthCallbackHandler::on_error(const std::string&) {}

void OAuthCallbackHandler::handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) {
    OAuthCallbackContext& ctx = *context_;
    const CallbackQuery query = read_callback_query(request.target);
    if (query.favicon) return send_empty(response);
    const auto& code = query.code;
    const auto& error = query.error;
    if (!code && !error) return send_empty(response);

    EventOnExit event(ctx);
    PageText page;
    try {
        const auto& state = query.state;
        // The state check comes first, so a mismatched callback is refused even when it carries a
        // code; a missing state also counts as a mismatch.
        if (!state || *state != ctx.state) {
            ctx.record_error("state_mismatch");
            page = failure_page("state_mismatch");
        } else if (error) {
            const auto& description = query.error_description;
            // The description is preferred; a bare error such as "access_denied" is shown as is.
            const std::string text = description ? *description : *error;
            ctx.record_error(text);
            page = failure_page(text);
        } else {
            Engine& engine = *ctx.engine_ref;
            const engine::Endpoints& e = engine.endpoints();
            // The code is redeemed with the context's client id and redirect address and the
            // default scopes, not the native ones.
            auto reply = account::post_form(engine.http(), e.token_url,
                                         {{"client_id", ctx.client_id},
                                          {"scope", e.default_scopes},
                                          {"code", *code},
                                          {"redirect_uri", ctx.redirect_uri},
                                          {"grant_type", "authorization_code"}});
            if (reply && reply->is_object() && reply->contains("access_token")) {
                (*reply)["auth_client_id"] = ctx.client_id;
                // Tokens are saved before record_ok, so a save that throws lands in the catch
                // below and is recorded as a failure.
                engine.tokens().save(std::move(*reply), engine.clock().now());
                ctx.record_ok();
                page = {true, kSuccessTitle, kSuccessMessage};
            } else {
                const std::string text = reply ? reply_text(*reply) : failure_text(reply.error().message);
                ctx.record_error(text);
                page = token_failure_page(text);
            }
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& ex) {
        // Saving the tokens failed (or something unforeseen): the sign-in ends as a failure.
        ctx.record_error(ex.what());
        page = failure_page(ex.what());
    } catch (...) {
        ctx.record_error("unknown error");
        page = failure_page("unknown error");
    }

    // Every callback gets a 200 page, failed or not; the outcome in the context carries the real
    // result.
    response.status(200);
    response.header("Content-Type", "text/html; charset=utf-8");
    response.end_headers();
    response.write(result_page(page, ctx.identity_host, ctx.port));
}

}  // namespace skygate::signin
