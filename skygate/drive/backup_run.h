#pragma once
// One run of a backup profile: the files of one folder level brought into step between a
// local folder and a drive folder, upward, downward or both ways.
#include <string>

#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"
#include "common/progress.h"
#include "common/result.h"

namespace skygate::drive {

// run_backup_profile. Catches nothing: file-system errors, the store's and the history's
// errors, and a progress callback's failure reach the caller.
common::Result<common::Done> run_backup_profile(Engine& engine, const BackupProfile& profile, const common::Progress& progress = {});

// "/" followed by `remote_dir` without its leading and trailing "/" ("/" when nothing is left).
std::string backup_remote_root(std::string_view remote_dir);

}  // namespace skygate::drive
