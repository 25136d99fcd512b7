#pragma once
// The backup profiles and their file "backup_profiles.json": three default profiles when the
// file is missing, all-or-nothing loading, whole-file atomic saving, one re-entrant lock for
// the process.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "skygate/account/records.h"

namespace skygate::drive {

using Json = nlohmann::ordered_json;

// The store's lock: held by a load, a save, and a backup run across its load and save.
std::recursive_mutex& profile_store_lock();

struct ProfilesLoad {
    std::vector<Json> profiles;  // objects with the nine fields in field order, defaults filled in
    bool unreadable = false;     // the file exists but could not be read as profiles
};

// load_backup_profiles. Values are taken as stored, without type checks. A missing file
// gets the three defaults, saved first (a write error throws).
ProfilesLoad load_backup_profiles(const std::string& path);
// save_backup_profiles: each object written with the nine fields in field order.
void save_backup_profiles(const std::string& path, const std::vector<Json>& profiles);

// The three default profiles for the home folder of the moment.
std::vector<Json> default_profiles();

Json profile_json(const BackupProfile& p);
// A profile object read leniently into the core's record (values of other types give the
// field's default).
BackupProfile profile_from_json(const Json& obj);

}  // namespace skygate::drive
