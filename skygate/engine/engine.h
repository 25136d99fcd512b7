#pragma once
// The state of one OneDrive engine object: its addresses, its settings and token stores, its
// locks and its HTTP clients. The operations of both subsystems are free functions over it.
#include <memory>
#include <mutex>
#include <string>

#include "common/http/client_pool.h"
#include "common/time/clock.h"
#include "skygate/engine/endpoints.h"
#include "skygate/engine/refresh_lock.h"
#include "skygate/engine/folders.h"
#include "skygate/engine/session_refusal.h"
#include "skygate/engine/settings_store.h"
#include "skygate/engine/token_store.h"

namespace skygate {

struct EngineConfig {
    engine::Endpoints endpoints;
    engine::Folders folders;
    std::string platform = "linux";
    std::shared_ptr<engine::TokenSecrets> secrets;  // null: no credential store
    std::shared_ptr<const common::time::Clock> clock;  // null: the system clock
};

class Engine {
public:
    // Loads the settings, then the tokens. Makes no request and writes no file.
    explicit Engine(EngineConfig config);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const engine::Endpoints& endpoints() const { return config_.endpoints; }
    const engine::Folders& folders() const { return config_.folders; }
    const std::string& platform() const { return config_.platform; }
    const common::time::Clock& clock() const { return *config_.clock; }

    engine::SettingsStore& settings() { return settings_; }
    const engine::SettingsStore& settings() const { return settings_; }
    engine::TokenStore& tokens() { return tokens_; }
    const engine::TokenStore& tokens() const { return tokens_; }

    // `_lock`: held only by the token check and refresh; not re-entrant.
    engine::RefreshLock& refresh_lock() { return refresh_lock_; }
    // Refusals of the installed tokens seen while the engine ran (refresh refused, 401).
    engine::SessionRefusal& session_refusal() { return session_refusal_; }
    const engine::SessionRefusal& session_refusal() const { return session_refusal_; }
    // Serialises the making of drive folder chains.
    std::mutex& folder_lock() { return folder_lock_; }
    common::http::ClientPool& http() { return http_; }

private:
    EngineConfig config_;
    engine::SettingsStore settings_;
    engine::TokenStore tokens_;
    engine::RefreshLock refresh_lock_;
    engine::SessionRefusal session_refusal_;
    std::mutex folder_lock_;
    common::http::ClientPool http_;
};

}  // namespace skygate
