#pragma once
// The signed-in user's drive and quota as display texts.
#include <nlohmann/json.hpp>

#include "skygate/engine/engine.h"

namespace skygate::drive {

struct AccountResult {
    bool ok = false;
    nlohmann::ordered_json payload;  // the summary, or {"error": message}
};

// get_account_and_quota: one GET "/me/drive".
AccountResult get_account_and_quota(Engine& engine);
// The summary of a "/me/drive" reply (any JSON value).
nlohmann::ordered_json account_summary(const nlohmann::ordered_json& reply);

}  // namespace skygate::drive
