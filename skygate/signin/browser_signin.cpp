#include "skygate/signin/browser_signin.h"

#include <cxxabi.h>

#include <chrono>
#include <exception>
#include <thread>

#include "common/text/numbers.h"
#include "common/text/url.h"
#include "skygate/signin/authorize_urls.h"
#include "skygate/signin/callback_state.h"
#include "skygate/engine/endpoint_constants.h"
#include "skygate/signin/loopback_setup.h"
#include "skygate/signin/oauth_callback_handler.h"

namespace skygate::signin {

namespace {

constexpr double kServePass = 2.0;
// A connection that sends nothing is dropped after this long, so that a browser's idle
// pre-connection does not hold back the real callback for long.
constexpr std::chrono::milliseconds kConnectionTimeout{5000};

std::string shown_identity_host(const engine::Endpoints& endpoints) {
    std::string host = common::url::split(endpoints.auth_url).host;
    return host.empty() ? std::string(engine::identity_host()) : host;
}

}  // namespace

void serve_callbacks(const std::shared_ptr<OAuthCallbackContext>& context) {
    try {
        OAuthCallbackHandler handler(context);
        const common::time::Clock& clock = context->engine_ref->clock();
        const double start = clock.now();
        while (!context->is_set() && clock.now() - start < context->timeout_sec) {
            if (!context->httpd->serve_once(kServePass, handler)) break;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A failed pass ends the loop; the waiting call sees the time-out.
    }
}

common::Result<common::Done> authenticate_interactive_browser(const std::shared_ptr<Engine>& engine,
                                                              double timeout_sec,
                                                              const BrowserOpener& open_browser) {
    const LoopbackSetup setup = loopback_setup(engine->settings(), engine->endpoints());

    auto context = std::make_shared<OAuthCallbackContext>();
    context->client_id = setup.client_id;
    context->redirect_uri = setup.redirect_uri;
    context->port = setup.port;
    context->state = new_callback_state();
    context->timeout_sec = timeout_sec;
    context->identity_host = shown_identity_host(engine->endpoints());
    context->engine_ref = engine;

    try {
        common::net::ServerOptions options;
        options.io_timeout = kConnectionTimeout;
        context->httpd = std::make_shared<common::net::HttpServer>("127.0.0.1", static_cast<std::uint16_t>(setup.port),
                                                                   options);
    } catch (const std::exception& e) {
        return common::failed("Yerel doğrulama portu (" + common::text::decimal(setup.port) + ") açılamadı: " +
                              e.what() + ". Lütfen 'Cihaz Kodu ile Bağlan' seçeneğini kullanın.");
    }

    const std::string login_url =
        loopback_authorize_url(engine->endpoints(), setup.client_id, setup.redirect_uri, context->state);
    try {
        if (open_browser) open_browser(login_url);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }

    try {
        // The thread owns a share of the context (and through it the engine and the server);
        // whichever of the call and the thread ends last frees them.
        std::thread([context] { serve_callbacks(context); }).detach();
    } catch (...) {
        context->httpd->close();
        throw;
    }

    context->wait(timeout_sec);
    context->httpd->close();

    const auto outcome = context->outcome();
    if (outcome && outcome->ok()) return common::Done{"Microsoft OneDrive hesabına başarıyla bağlanıldı!"};
    if (outcome) return common::failed("Microsoft OAuth Hatası: " + outcome->error().message);
    return common::failed("Tarayıcı üzerinden giriş süresi doldu veya iptal edildi.");
}

}  // namespace skygate::signin
