#pragma once
// Cross backup: the files of one folder level copied between a OneDrive folder and a folder of
// a storage target, in one direction per run, one file at a time through a temporary folder
// (disk targets are read in place and written through a temporary folder on the disk itself,
// see disk_folder.h). Nothing is deleted or entered below the level.
//
// A file the destination already holds in the source's version is not copied (copy_check.h):
// OneDrive and disks keep the source's modification time with a copy (uploads carry it,
// downloads give it), so their copies must agree in size and time to the second (within the
// disk's slack); WebDAV and FTP servers give a copy the time of its writing, so theirs must
// agree in size and be no older than the source. Times come from the listings (OneDrive,
// disks, WebDAV) and from MDTM (FTP, whose listing gives minutes at best, in no named zone);
// where a side gives none, the size alone decides. A file read from a WebDAV or FTP server
// reaches OneDrive with the server's time for it. Google Drive targets are not compared: a
// listing there cannot find what a run wrote (a flat first page of the whole drive, and
// uploads that never replace), so every file is copied.
//
// A run never ends for one file: whatever goes wrong with a file (a refusal, a missing file, a
// folder that cannot be made, an error the OneDrive engine or a client raises for it) is that
// file's failure, counted and handed to the caller with its reason, and the run goes on. A
// failure of the whole run (the source cannot be listed, the target refuses the login or cannot
// be reached) ends it with a failure and the run's history entry. Only an interruption (a
// common::CallbackError that is not ordinary) and an error of the progress callable end a run
// by throwing; the current file's temporary folder is removed first.
//
// The stop token of a run reaches the engine's and the target's transfer in flight, and the
// run ends there, its temporary folder removed: a failure of Kind::Cancelled ("İptal
// edildi."), without a summary or a history entry; the file in flight is no failed file.
//
// Runs on the caller's thread and takes no lock.
#include <stop_token>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/file_failures.h"
#include "common/progress.h"
#include "common/result.h"
#include "crosslink/bridge/targets/target.h"
#include "crosslink/engine/drive_engine.h"

namespace crosslink {

// What one transfer on the target's side came to.
struct TargetReply {
    enum class Outcome {
        Done,
        FileFailed,    // this file only: the run goes on
        TargetFailed,  // the target refused the login or cannot be reached: the run ends
    };
    Outcome outcome = Outcome::Done;
    std::string reason;  // why, for the two failures

    static TargetReply done() { return {}; }
    static TargetReply file_failed(std::string why) { return {Outcome::FileFailed, std::move(why)}; }
    static TargetReply target_failed(std::string why) { return {Outcome::TargetFailed, std::move(why)}; }
};

// The target's side of a run: its listing and its clients' transfers. Each takes the run's stop
// token, which stops it as its own caller's cancellation would.
class TargetTransfers {
public:
    virtual ~TargetTransfers() = default;
    // The target folder's entries, or the failure's message.
    virtual common::Result<std::vector<TargetEntry>> list(const std::string& target_subfolder,
                                                          std::stop_token stop = {}) = 0;
    virtual TargetReply webdav_upload(const std::string& local_file, const std::string& target_subfolder,
                                      std::stop_token stop = {}) = 0;
    virtual TargetReply webdav_download(const std::string& remote_path, const std::string& local_file,
                                        std::stop_token stop = {}) = 0;
    virtual TargetReply ftp_upload(const std::string& local_file, const std::string& target_subfolder,
                                   std::stop_token stop = {}) = 0;
    virtual TargetReply ftp_download(const std::string& remote_path, const std::string& local_file,
                                     std::stop_token stop = {}) = 0;
    virtual TargetReply gdrive_upload(const std::string& local_file, std::stop_token stop = {}) = 0;
    // The modification times (seconds since the epoch) of FTP files given by their paths, in
    // their order; none where the server gives none, and none at all when it cannot be asked.
    virtual std::vector<std::optional<std::int64_t>> ftp_times(const std::vector<std::string>& paths,
                                                               std::stop_token stop = {}) = 0;
};

struct CrossBackupRun {
    std::string target_name;
    std::string provider;
    std::string host_or_path;  // a disk target's mount folder
    std::string onedrive_folder;
    std::string target_subfolder;
    bool to_target = false;  // direction "onedrive_to_target"
};

// The summary ("... N dosya aktarıldı (E hata).", with ", M güncel" after the first count when
// M files were found up to date) once the source listing succeeded
// and the target stayed usable, whatever the counts; a failure (its message) when nobody is signed in, the source cannot be listed, a disk
// target's mount folder is missing or its folder climbs out of it (".."), or the target failed
// as a whole. Every run past the sign-in test adds one history entry: status "Başarılı"
// without failed files, "Kısmi" with failures and transfers, "Hata" otherwise. Every failed
// file goes to `failures`, in order.
common::Result<common::Done> run_cross_backup(DriveEngine& onedrive, TargetTransfers& target,
                                              const CrossBackupRun& run, const common::Progress& progress,
                                              common::FileFailures& failures, std::stop_token stop = {});

}  // namespace crosslink
