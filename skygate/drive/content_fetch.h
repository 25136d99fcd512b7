#pragma once
// The GET of an item's content address (a download or thumbnail link that carries its own
// authorisation): only the application's User-Agent is sent, never the Bearer token, and
// redirects are followed. Used by downloads and the thumbnail cache.
//
// Runs on the caller's thread with a client leased from the engine's pool. Exceptions thrown
// by the sink pass through (see common::http::Client::perform).
#include <stop_token>
#include <string>

#include "common/http/client.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// Streams the reply into `sink`; `timeout` bounds the connection set-up and each wait for data;
// `stop` ends it (Error::Kind::Cancelled); `range`, when not empty, is sent as the Range field.
common::Result<common::http::Response> fetch_content(Engine& engine, const std::string& url, double timeout,
                                                     common::http::Sink& sink, std::stop_token stop = {},
                                                     const std::string& range = {});

}  // namespace skygate::drive
