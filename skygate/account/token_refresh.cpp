#include "skygate/account/token_refresh.h"

#include "common/json/parse.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "skygate/account/identity_form.h"

namespace skygate::account {

using engine::Json;
using engine::TokenMap;

namespace {

// The stored value as text, or nullopt when it is absent (a non-text value counts as what
// its JSON text says; the Graph request then reports the provider's refusal).
std::optional<std::string> text_member(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

bool non_empty(const Json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && common::json::is_truthy(*it);
}

// expires_at as seconds; a value that cannot be read as a number counts as no known expiry
// would hide a stale token, so it counts as already expired.
double expiry_of(const Json& m) {
    auto it = m.find("expires_at");
    if (it == m.end()) return 0.0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        if (auto d = common::text::parse_float(it->get_ref<const std::string&>())) return *d;
    }
    if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
    return 1.0;
}

// Steps 3-4 of the check: the token when it is fresh, else nullopt.
std::optional<std::string> fresh_token(const Json& m, double now) {
    if (!non_empty(m, "access_token")) return std::nullopt;
    double expiry = expiry_of(m);
    if (expiry == 0.0 || now < expiry) return text_member(m, "access_token");
    return std::nullopt;
}

}  // namespace

RefreshClient refresh_client(const engine::Json& tokens, const engine::SettingsStore& settings, const engine::Endpoints& e) {
    RefreshClient rc;
    auto auth = tokens.find("auth_client_id");
    if (auth != tokens.end() && common::json::is_truthy(*auth)) {
        rc.client_id = auth->is_string() ? auth->get<std::string>() : auth->dump();
    } else {
        rc.client_id = settings.text_or("client_id", e.default_client_id);
    }
    rc.scope = rc.client_id == e.default_client_id ? e.default_scopes : e.native_scopes;
    return rc;
}

namespace {

// The identity platform's error code of a refused refresh ("invalid_grant"), or the status.
std::string refusal_detail(long status, const std::string& body) {
    auto doc = common::json::parse(common::text::utf8_drop_invalid(body));
    if (doc && doc->is_object()) {
        auto code = doc->find("error");
        if (code != doc->end() && code->is_string() && !code->get_ref<const std::string&>().empty())
            return code->get<std::string>();
    }
    return "HTTP " + std::to_string(status);
}

}  // namespace

std::optional<std::string> ensure_valid_access_token(Engine& engine) { return check_access_token(engine).token; }

bool access_token_is_fresh(const Engine& engine, const Json& tokens) {
    return fresh_token(tokens, engine.clock().now()).has_value();
}

TokenCheck check_access_token(Engine& engine) {
    using Refresh = TokenCheck::Refresh;
    std::lock_guard lock(engine.refresh_lock());
    TokenMap map = engine.tokens().current();
    const Json& m = *map;
    if (m.empty()) return {};
    double now = engine.clock().now();
    if (auto t = fresh_token(m, now)) return {std::move(t), Refresh::NotDue, {}};

    auto stored = text_member(m, "access_token");
    if (!non_empty(m, "refresh_token")) return {stored, Refresh::NoRefreshToken, {}};
    std::string refresh_token = *text_member(m, "refresh_token");

    RefreshClient rc = refresh_client(m, engine.settings(), engine.endpoints());
    common::url::Pairs form = {{"client_id", rc.client_id},
                               {"grant_type", "refresh_token"},
                               {"refresh_token", refresh_token},
                               {"scope", rc.scope}};
    auto sent = send_form(engine.http(), engine.endpoints().token_url, form, 20.0);
    if (!sent) return {stored, Refresh::Failed, std::move(sent).error().message};
    if (sent->status < 200 || sent->status >= 300) {
        if (sent->status >= 400 && sent->status < 500 && sent->status != 408 && sent->status != 429) {
            std::string detail = refusal_detail(sent->status, sent->body);
            engine.session_refusal().note(map, "kimlik platformu oturumun yenilenmesini reddetti: " + detail);
            return {stored, Refresh::Refused, std::move(detail)};
        }
        return {stored, Refresh::Failed, "HTTP " + std::to_string(sent->status)};
    }
    auto r = common::json::parse_reply(sent->body);
    if (!r) return {stored, Refresh::Failed, std::move(r).error()};
    if (!r->is_object() || !r->contains("access_token")) return {stored, Refresh::Failed, "yanıtta erişim anahtarı yok"};

    Json reply = std::move(*r);
    if (!reply.contains("refresh_token")) reply["refresh_token"] = refresh_token;
    reply["auth_client_id"] = rc.client_id;
    auto access = text_member(reply, "access_token");
    if (!engine.tokens().save_if_current(map, std::move(reply), engine.clock().now())) {
        // A sign-out or a new sign-in finished meanwhile: its tokens stand.
        TokenMap now_map = engine.tokens().current();
        if (now_map->empty()) return {};
        if (auto t = fresh_token(*now_map, engine.clock().now())) return {std::move(t), Refresh::NotDue, {}};
        return {text_member(*now_map, "access_token"), Refresh::NotDue, {}};
    }
    return {std::move(access), Refresh::Refreshed, {}};
}

}  // namespace skygate::account
