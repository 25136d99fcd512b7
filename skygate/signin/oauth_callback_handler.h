#pragma once
// Answers the requests that reach the loopback callback server: the browser's redirect
// after the user signed in (or refused) at the identity provider, and whatever else a
// browser asks for meanwhile.
#include <memory>

#include "common/net/http_server.h"
#include "skygate/signin/oauth_callback_context.h"

namespace skygate::signin {

class OAuthCallbackHandler : public common::net::Handler {
public:
    explicit OAuthCallbackHandler(std::shared_ptr<OAuthCallbackContext> context);

    // GET only (the server refuses other methods with 501). "/favicon.ico" and requests
    // without "code" or "error" get 204 and change nothing. A callback records one outcome
    // in the context (state mismatch, provider error, code redeemed and tokens saved, or
    // why not), shows the result page and sets the event, also when saving the tokens or
    // writing the page fails.
    void handle(common::net::IncomingRequest& request, common::net::ResponseWriter& response) override;

    // No request log: errors of the server are not reported anywhere.
    void on_error(const std::string& message) override;

private:
    std::shared_ptr<OAuthCallbackContext> context_;
};

}  // namespace skygate::signin
