/*
 * Builds an engine, filling in a missing secrets store and a missing clock before its stores are
 * constructed.
 */
#include "skygate/engine/engine.h"

namespace skygate {

namespace {

EngineConfig completed(EngineConfig c) {
    if (!c.secrets) c.secrets = std::make_shared<engine::NoTokenSecrets>();
    if (!c.clock) c.clock = std::make_shared<common::time::SystemClock>();
    return c;
}

}  // namespace

// settings_ and tokens_ read config_, which is declared before them and so is completed first.
Engine::Engine(EngineConfig config)
    : config_(completed(std::move(config))),
      settings_(config_.folders.settings_file,
                engine::SettingsDefaults{config_.endpoints.default_client_id, config_.endpoints.default_redirect_uri}),
      tokens_(config_.folders.token_file, config_.secrets) {}

}  // namespace skygate
