#pragma once
// The signed-in user's drive and quota as display texts.
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// get_account_and_quota: one GET "/me/drive"; the summary of its reply.
common::Result<nlohmann::ordered_json> get_account_and_quota(Engine& engine);
// The summary of a "/me/drive" reply (any JSON value).
nlohmann::ordered_json account_summary(const nlohmann::ordered_json& reply);

}  // namespace skygate::drive
