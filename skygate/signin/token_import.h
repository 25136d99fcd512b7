#pragma once
// Signing in with a token the user already has, pasted as text.
#include <string_view>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::signin {

// import_raw_token_json: a native-client redirect address (the text holds "code=" and
// "nativeclient") is redeemed as such; a text that begins with "{" is a token JSON (its
// "token" member replaces it when that is a text beginning with "{"); anything else is a
// bare access token that expires 3500 s from now. Stores without auth_client_id. Failures
// while parsing or saving come back as a result; only the redirect's save failure throws.
common::Result<common::Done> import_raw_token_json(Engine& engine, std::string_view raw_text);

}  // namespace skygate::signin
