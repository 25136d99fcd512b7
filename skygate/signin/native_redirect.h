#pragma once
// Native-client redirect sign-in: the user signs in at the identity provider's own
// native-client page and pastes the address it ends on (or just the code) back to us.
#include <string>
#include <string_view>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::signin {

// The authorization code in a pasted text (already trimmed): the first non-empty "code"
// of the address's query when the text holds "code=" and has one, else the whole text.
std::string code_from_pasted(std::string_view text);

// authenticate_with_native_redirect_url: takes the code out of the pasted text, redeems it
// at the token endpoint and saves the tokens with auth_client_id = the native client id.
// A failure to save the tokens is thrown to the caller. Blocks for one request.
common::Result<common::Done> authenticate_with_native_redirect_url(Engine& engine,
                                                                   std::string_view redirected_url_or_code);

}  // namespace skygate::signin
