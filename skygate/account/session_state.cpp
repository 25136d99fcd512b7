#include "skygate/account/session_state.h"

#include "common/json/parse.h"
#include "skygate/account/token_refresh.h"

namespace skygate::account {

namespace {

constexpr const char* kStale = "erişim anahtarının süresi doldu ve onu yenileyecek anahtar yok";

}  // namespace

SessionState session_state(Engine& engine, bool may_refresh) {
    using Kind = SessionState::Kind;
    using Refresh = TokenCheck::Refresh;
    auto map = engine.tokens().current();
    if (!engine.tokens().is_authenticated()) return {Kind::SignedOut, {}};
    if (auto reason = engine.session_refusal().reason_for(map)) return {Kind::Expired, std::move(*reason)};

    if (!may_refresh) {
        if (access_token_is_fresh(engine, *map)) return {Kind::Active, {}};
        auto refresh = map->find("refresh_token");
        if (refresh == map->end() || !common::json::is_truthy(*refresh)) return {Kind::Expired, kStale};
        return {Kind::Unknown, "erişim anahtarının süresi doldu; yenilenmesi denenmedi"};
    }
    TokenCheck check = check_access_token(engine);
    switch (check.refresh) {
        case Refresh::NotDue: return {check.token ? Kind::Active : Kind::SignedOut, {}};
        case Refresh::Refreshed: return {Kind::Active, {}};
        case Refresh::NoRefreshToken: return {Kind::Expired, kStale};
        case Refresh::Refused: {
            auto reason = engine.session_refusal().reason_for(engine.tokens().current());
            return {Kind::Expired, reason ? *reason : check.detail};
        }
        case Refresh::Failed: return {Kind::Unknown, std::move(check.detail)};
    }
    return {Kind::Unknown, {}};
}

const char* state_name(SessionState::Kind kind) {
    switch (kind) {
        case SessionState::Kind::SignedOut: return "signed_out";
        case SessionState::Kind::Active: return "active";
        case SessionState::Kind::Expired: return "expired";
        case SessionState::Kind::Unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace skygate::account
