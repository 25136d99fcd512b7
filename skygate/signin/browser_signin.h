#pragma once
// Loopback browser sign-in: the authorization code grant with a redirect to a small HTTP
// server on 127.0.0.1 that lives for the length of one call.
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "skygate/engine/engine.h"
#include "skygate/signin/oauth_callback_context.h"

namespace skygate::signin {

using BrowserOpener = std::function<void(const std::string& url)>;

// authenticate_interactive_browser: settings read (a bad port in the redirect address
// throws common::url::UrlError before anything is set up), callback server bound on
// 127.0.0.1, `open_browser` called with the authorize address, the server served on a
// detached thread, and the call waits at most `timeout_sec` for the outcome. Blocks; call
// it without the GIL. The thread touches only the core (never Python) and ends within one
// serving pass (2 s) after the call has returned, or when a request in progress is done.
common::Result<common::Done> authenticate_interactive_browser(const std::shared_ptr<Engine>& engine,
                                                              double timeout_sec,
                                                              const BrowserOpener& open_browser);

// _serve_loop: serving passes of at most 2 s while the event is unset and fewer than
// timeout_sec seconds (the engine's clock) have passed since it started; it stops when the
// server is closed. Never throws.
void serve_callbacks(const std::shared_ptr<OAuthCallbackContext>& context);

}  // namespace skygate::signin
