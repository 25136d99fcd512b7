#pragma once
// What one loopback browser sign-in shares between the waiting call, the server thread and
// the callback handler. Shared ownership: the server thread may outlive the call by a pass.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/net/http_server.h"
#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::signin {

class OAuthCallbackContext {
public:
    // Fixed before the server thread starts; never changed afterwards.
    std::string client_id;
    std::string redirect_uri;
    int port = 0;
    std::string state;
    double timeout_sec = 0;
    std::string identity_host;  // shown in the result page's security note
    std::shared_ptr<Engine> engine_ref;
    std::shared_ptr<common::net::HttpServer> httpd;

    // Record an outcome (under the context's lock).
    void record_ok();
    void record_error(std::string text);
    // auth_result: none until a callback records one; a success once a code was redeemed
    // (it stands whatever follows), else the failure recorded last.
    std::optional<common::Result<void>> outcome() const;

    // The one-shot event: set once the handler has recorded an outcome and answered.
    void set_event();
    bool is_set() const;
    // Waits for the event at most `seconds` (not at all when not above 0); true when set.
    bool wait(double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::optional<common::Result<void>> outcome_;
    bool event_ = false;
};

}  // namespace skygate::signin
