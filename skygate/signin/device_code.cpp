/*
 * Runs device-code sign-in. start_device_code_flow asks for a code with the native scopes and
 * records the client id it used. poll_device_code loops: each pass sleeps a bounded interval,
 * sends the token form through an injected sender and decides from the reply whether to stop, poll
 * again or slow down. poll_device_code_token binds that loop to the engine's HTTP client, token
 * endpoint, clock and token store.
 */
#include "skygate/signin/device_code.h"

#include <algorithm>
#include <cmath>

#include "common/json/parse.h"
#include "common/json/py_text.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "skygate/account/identity_form.h"

namespace skygate::signin {

using Json = nlohmann::ordered_json;

common::Result<Json> start_device_code_flow(Engine& engine) {
    const engine::Endpoints& e = engine.endpoints();
    // The configured id is used unless it equals the default id, which is swapped for the native
    // one; the native id is also the fallback when there is no setting.
    std::string client_id = engine.settings().text_or("client_id", e.native_client_id);
    if (client_id == e.default_client_id) client_id = e.native_client_id;
    auto r = account::post_form(engine.http(), e.device_code_url, {{"client_id", client_id}, {"scope", e.native_scopes}});
    // Failed or non-object replies are passed on unchanged.
    if (r && r->is_object()) (*r)["_used_client_id"] = client_id;
    return r;
}

namespace {

// The wait before a poll: the server's interval within sane bounds (an absurd or infinite
// interval neither turns into no wait at all nor into an endless one).
constexpr double kMinPollWait = 3.0;
constexpr double kMaxPollWait = 60.0;

double poll_wait(double interval) {
    // std::clamp returns a NaN argument unchanged, so NaN is mapped to the minimum before
    // clamping.
    if (std::isnan(interval)) return kMinPollWait;
    return std::clamp(interval, kMinPollWait, kMaxPollWait);
}

}  // namespace

common::Result<common::Done> poll_device_code(const std::string& device_code, double interval, double timeout_sec,
                                              const std::string& client_id_arg, const std::string& native_client_id,
                                              const common::time::Clock& clock, const PollSender& send,
                                              const std::function<void(Json)>& store) {
    // An empty argument falls back to the native id; a given one is trimmed, so " custom " is sent
    // as "custom".
    std::string client_id = client_id_arg.empty() ? native_client_id : std::string(common::text::strip(client_id_arg));
    const double deadline = clock.now() + timeout_sec;
    const common::url::Pairs form = {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                     {"client_id", client_id},
                                     {"device_code", device_code}};
    while (true) {
        const double now = clock.now();
        // Written as !(now < deadline) so a NaN deadline also ends the loop; a zero or negative
        // timeout ends it before any request is sent.
        if (!(now < deadline)) return common::failed("Cihaz kodu doğrulama süresi doldu.");
        // The sleep is cut to the time left: with a 5 s interval and 1 s left it sleeps 1 s, and
        // the request still goes out and counts.
        clock.sleep(std::min(poll_wait(interval), deadline - now));
        auto reply = send(form);
        if (!reply) return common::failed("Bağlantı hatası: " + reply.error().message);
        if (reply->status >= 200 && reply->status < 300) {
            auto d = common::json::parse_reply(reply->body);
            if (!d) return common::failed("Bağlantı hatası: " + d.error());
            if (d->is_object() && d->contains("access_token")) {
                (*d)["auth_client_id"] = client_id;
                try {
                    store(std::move(*d));
                } catch (const std::exception& ex) {
                    return common::failed(std::string("Bağlantı hatası: ") + ex.what());
                }
                return common::Done{"Microsoft OneDrive resmi cihaz kodu ile bağlantı tamamlandı!"};
            }
            // A 2xx reply without access_token is not an error; the loop polls again.
            continue;
        }
        // Invalid UTF-8 is dropped from error bodies before parsing; a body that does not parse to
        // an object reports only the status.
        auto d = common::json::parse_reply(common::text::utf8_drop_invalid(reply->body));
        if (!d || !d->is_object()) return common::failed("HTTP Hatası: " + common::text::decimal(reply->status));
        const Json& doc = *d;
        std::string code = doc.contains("error") ? common::json::py_str(doc["error"]) : "";
        if (code == "authorization_pending") continue;
        if (code == "slow_down") {
            // The increase persists, so each slow_down adds 2 s to every later wait, still clamped
            // to 3..60.
            interval += 2;
            continue;
        }
        // Without error_description the error code itself is shown.
        std::string detail = doc.contains("error_description") ? common::json::py_str(doc["error_description"]) : code;
        return common::failed("Giriş reddedildi veya süresi doldu: " + detail);
    }
}

common::Result<common::Done> poll_device_code_token(Engine& engine, const std::string& device_code, double interval,
                                                    double timeout_sec, const std::string& client_id) {
    PollSender send = [&engine](const common::url::Pairs& form) {
        return account::send_form(engine.http(), engine.endpoints().token_url, form, 15);
    };
    auto store = [&engine](Json tokens) { engine.tokens().save(std::move(tokens), engine.clock().now()); };
    return poll_device_code(device_code, interval, timeout_sec, client_id, engine.endpoints().native_client_id,
                            engine.clock(), send, store);
}

}  // namespace skygate::signin
