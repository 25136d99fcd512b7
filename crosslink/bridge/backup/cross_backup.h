#pragma once
// Cross backup: every file of one folder level copied between a OneDrive folder and a folder of
// a storage target, in one direction per run, one file at a time through a temporary folder
// (disk targets are read and written in place). Nothing is compared, deleted or entered below
// the level.
//
// Runs on the caller's thread and takes no lock. Errors raised by the OneDrive engine, the
// target's clients or the progress callable (common::CallbackError) and file-system errors
// while making a folder (common::OsError) end the run and reach the caller; the current
// file's temporary folder is removed first, and no summary or history entry is made.
//
// The stop token of a run reaches the engine's and the target's transfer in flight, and the
// run ends there, its temporary folder removed: a failure of Kind::Cancelled ("İptal
// edildi."), without a summary or a history entry.
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/progress.h"
#include "common/result.h"
#include "crosslink/bridge/targets/target.h"
#include "crosslink/engine/drive_engine.h"

namespace crosslink {

// The target's side of a run: its listing and its clients' transfers, each reporting only
// whether it succeeded.
class TargetTransfers {
public:
    virtual ~TargetTransfers() = default;
    // The target folder's entries, or the failure's message.
    // Each takes the run's stop token, which stops it as its own caller's cancellation would.
    virtual common::Result<std::vector<TargetEntry>> list(const std::string& target_subfolder,
                                                          std::stop_token stop = {}) = 0;
    virtual bool webdav_upload(const std::string& local_file, const std::string& target_subfolder,
                               std::stop_token stop = {}) = 0;
    virtual bool webdav_download(const std::string& remote_path, const std::string& local_file,
                                 std::stop_token stop = {}) = 0;
    virtual bool ftp_upload(const std::string& local_file, const std::string& target_subfolder,
                            std::stop_token stop = {}) = 0;
    virtual bool ftp_download(const std::string& remote_path, const std::string& local_file,
                              std::stop_token stop = {}) = 0;
    virtual bool gdrive_upload(const std::string& local_file, std::stop_token stop = {}) = 0;
};

struct CrossBackupRun {
    std::string target_name;
    std::string provider;
    std::string host_or_path;  // a disk target's mount folder
    std::string onedrive_folder;
    std::string target_subfolder;
    bool to_target = false;  // direction "onedrive_to_target"
};

// The summary once the source listing succeeded, whatever the counts; a failure (its message)
// when nobody is signed in, the source cannot be listed, or a disk target's mount folder is
// missing. The history entry's status follows the counts: "Başarılı" without failures,
// "Kısmi" with failures and transfers, "Hata" with failures only.
common::Result<common::Done> run_cross_backup(DriveEngine& onedrive, TargetTransfers& target,
                                              const CrossBackupRun& run, const common::Progress& progress,
                                              std::stop_token stop = {});

}  // namespace crosslink
