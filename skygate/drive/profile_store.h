#pragma once
// The backup profiles and their file "backup_profiles.json": three default profiles when the
// file is missing, all-or-nothing loading, whole-file atomic saving, one re-entrant lock for
// the process and a cross-process lock for updates.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fs/file_lock.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

using Json = nlohmann::ordered_json;

// The store's lock for an update (a save, or a backup run across its load and save): the
// process-wide re-entrant lock, and the store file's cross-process lock
// (common::fs::FileLock), taken once by the outermost holder on the thread. Blocks: take it
// with the GIL released. Throws common::OsError when the lock file cannot be made or locked.
class ProfileStoreLock {
public:
    explicit ProfileStoreLock(const std::string& path);
    ~ProfileStoreLock();
    ProfileStoreLock(const ProfileStoreLock&) = delete;
    ProfileStoreLock& operator=(const ProfileStoreLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> hold_;
    std::string path_;
    std::optional<common::fs::FileLock> across_;
};

struct ProfilesLoad {
    std::vector<Json> profiles;  // objects with the nine fields in field order, defaults filled in
    bool unreadable = false;     // the file exists but could not be read as profiles
};

// load_backup_profiles, under the process-wide lock. Values are taken as stored, without
// type checks. A missing file gets the three defaults, saved first (a write error throws).
ProfilesLoad load_backup_profiles(const std::string& path);
// save_backup_profiles, under ProfileStoreLock: each object written with the nine fields in
// field order.
void save_backup_profiles(const std::string& path, const std::vector<Json>& profiles);

// The three default profiles for the home folder of the moment.
std::vector<Json> default_profiles();

Json profile_json(const BackupProfile& p);
// A profile object read leniently into the core's record (values of other types give the
// field's default).
BackupProfile profile_from_json(const Json& obj);

}  // namespace skygate::drive
