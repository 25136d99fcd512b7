#pragma once
// Making a drive folder chain exist, one level at a time, without duplicates.
#include <stop_token>
#include <string>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// _ensure_remote_folder_recursive: looks up each level and creates the missing ones, under
// the engine's folder lock so two threads never create the same level twice. The rooted
// folder ("/A/B"), or the failed request's error (Kind::Cancelled once `stop` asks: no level
// is looked up after that).
common::Result<std::string> ensure_remote_folder_recursive(Engine& engine, const std::string& remote_dir,
                                                           std::stop_token stop = {});

}  // namespace skygate::drive
