#pragma once
// One run of a backup profile: the files of one folder level brought into step between a
// local folder and a drive folder, upward, downward or both ways. A file is up to date when
// the other side holds one of the same name, size and modification time (to the second; within
// 2 s on a local file system that keeps coarser times); a one-way run sends every file that
// differs, a two-way run moves each differing file once, from the newer side to the older.
// Transfers carry the time with them, so an untouched profile settles after one run. The
// summary names the sub-folders met on the sides read ("N alt klasör yedeklenmedi"), which no
// run enters.
#include <stop_token>
#include <string>

#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"
#include "common/file_failures.h"
#include "common/progress.h"
#include "common/result.h"

namespace skygate::drive {

// run_backup_profile. A two-way run whose first listing of the drive folder fails ends at
// once, before sending anything, with that failure. Catches nothing: file-system errors, the
// store's and the history's errors, and a progress callback's failure reach the caller.
// `stop` reaches the file in flight, and the run ends there: a failure of Kind::Cancelled
// ("Yedekleme hatası (<name>): İptal edildi."), with neither the profile's run nor a backup
// history entry recorded. A run that reaches its end puts every file it could not transfer
// into `failures` (when given), in the order they failed; its summary names only the first
// five.
common::Result<common::Done> run_backup_profile(Engine& engine, const BackupProfile& profile,
                                                const common::Progress& progress = {}, std::stop_token stop = {},
                                                common::FileFailures* failures = nullptr);

// "/" followed by `remote_dir` without its leading and trailing "/" ("/" when nothing is left).
std::string backup_remote_root(std::string_view remote_dir);

}  // namespace skygate::drive
