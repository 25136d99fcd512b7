#pragma once
// The OneDrive engine as the crosslink core sees it. The core never links the OneDrive
// engine's own code: the binding hands in one adapter over the engine object the host gave
// (any object with these operations), and every call goes through this interface.
//
// Threads: the adapter may be called from any thread (the host's, the folder watcher's, the
// local WebDAV server's) and takes whatever the engine object needs for each call itself.
// Errors: a failure the engine reports comes back as a result with its message; an error the
// engine raises reaches the core as common::CallbackError, which the core lets through to
// its own caller (the binding raises the original error again).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crosslink {

// One item of a drive listing. `handle` is the engine's own item, handed back unchanged to
// download(); the core reads only the other fields.
struct DriveItem {
    std::string name;
    bool is_folder = false;
    std::int64_t size = 0;
    std::string size_human;
    std::shared_ptr<void> handle;
};

// What an engine operation that answers with a (flag, payload) pair reported.
struct EngineReply {
    bool ok = false;
    std::string message;  // the payload's text (empty when it was not text)
};

struct DriveListing {
    bool ok = false;
    std::vector<DriveItem> items;  // when ok
    std::string message;           // when not ok
};

// The fields of the transient backup profile the live folder runs.
struct BackupProfileSpec {
    std::string id;
    std::string name;
    std::string local_dir;
    std::string remote_dir;
    std::string direction;
    bool only_media = false;
};

using EngineProgress = std::function<void(std::int64_t percent, const std::string& message)>;

class DriveEngine {
public:
    virtual ~DriveEngine() = default;

    virtual bool is_authenticated() = 0;
    virtual DriveListing list_folder(const std::string& remote_path) = 0;
    // Downloads a file item of list_folder() into local_dir (no progress callback).
    virtual EngineReply download_item(const DriveItem& item, const std::string& local_dir) = 0;
    virtual EngineReply upload_file(const std::string& local_path, const std::string& remote_dir) = 0;
    // The result is ignored by every caller.
    virtual void ensure_remote_folder_recursive(const std::string& remote_dir) = 0;
    virtual void append_transfer_record(const std::string& direction, const std::string& filename,
                                        const std::string& size_str, const std::string& status,
                                        const std::string& detail) = 0;
    // Runs a backup profile built from `profile` (other fields at their defaults); the
    // progress callable, when set, is the caller's own and is passed through.
    virtual EngineReply run_backup_profile(const BackupProfileSpec& profile, const EngineProgress& progress) = 0;
};

}  // namespace crosslink
