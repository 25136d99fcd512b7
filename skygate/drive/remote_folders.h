#pragma once
// Making a drive folder chain exist, one level at a time, without duplicates.
#include <string>

#include "skygate/engine/engine.h"

namespace skygate::drive {

struct FolderChainResult {
    bool ok = false;
    std::string text;  // the rooted folder on success, the failed request's message otherwise
};

// _ensure_remote_folder_recursive: looks up each level and creates the missing ones, under
// the engine's folder lock so two threads never create the same level twice.
FolderChainResult ensure_remote_folder_recursive(Engine& engine, const std::string& remote_dir);

}  // namespace skygate::drive
