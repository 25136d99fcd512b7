/*
 * Keeps backup profiles as a JSON array in one file. Loading checks each element against the nine
 * known fields and fills the four optional ones with BackupProfile defaults. If any element fails,
 * the whole file is treated as unreadable. A missing file is replaced by three default profiles,
 * which are written at once. Loading and saving both serialize on one recursive in-process mutex,
 * and saving also holds a per-path lock object that only the outermost holder of that path
 * creates.
 */
#include "skygate/drive/profile_store.h"

#include <array>
#include <set>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "common/json/parse.h"
#include "common/json/store.h"
#include "common/text/unicode.h"

namespace skygate::drive {

namespace {

// The order matters: the first kRequired entries must be present, and indices 5 to 8 are the
// optional ones that element_to_profile fills by index.
constexpr std::array<const char*, 9> kFields = {"id",        "name",       "local_dir",        "remote_dir", "direction",
                                                "only_media", "auto_interval_min", "last_run", "last_status"};
constexpr std::size_t kRequired = 5;

bool is_field(std::string_view key) {
    for (const char* f : kFields) {
        if (key == f) return true;
    }
    return false;
}

// One stored element as the record's fields by name, or nullopt when it cannot be one.
std::optional<Json> element_to_profile(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    for (auto it = e.begin(); it != e.end(); ++it) {
        // A single key outside kFields rejects the element.
        if (!is_field(it.key())) return std::nullopt;
    }
    for (std::size_t i = 0; i < kRequired; ++i) {
        if (!e.contains(kFields[i])) return std::nullopt;
    }
    const BackupProfile defaults;
    Json p = Json::object();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const char* f = kFields[i];
        if (e.contains(f)) {
            p[f] = e[f];
        } else if (i == 5) {
            p[f] = defaults.only_media;
        } else if (i == 6) {
            p[f] = defaults.auto_interval_min;
        } else if (i == 7) {
            p[f] = defaults.last_run;
        } else {
            p[f] = defaults.last_status;
        }
    }
    return p;
}

std::string text_or(const Json& obj, const char* key, const std::string& fallback) {
    auto it = obj.find(key);
    // A missing key and a non-string value both give the fallback.
    if (it == obj.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

std::recursive_mutex& process_lock() {
    // Recursive so that one thread can take it again while holding it, as load_backup_profiles
    // does when it saves the defaults.
    static std::recursive_mutex m;
    return m;
}

// The stores whose cross-process lock this process holds (guarded by process_lock()).
std::set<std::string>& held_across() {
    static std::set<std::string> held;
    return held;
}

}  // namespace

ProfileStoreLock::ProfileStoreLock(const std::string& path) : hold_(process_lock()) {
    if (held_across().count(path) != 0) return;  // an outer holder on this thread has it
    // Only the first holder of this path creates the lock object and records the path; nested
    // holders on this thread share it.
    across_.emplace(path);
    held_across().insert(path);
    path_ = path;
}

ProfileStoreLock::~ProfileStoreLock() {
    // Only the holder that recorded the path removes it, so a nested holder leaving does not erase
    // an outer one's record.
    if (across_) held_across().erase(path_);
}

Json profile_json(const BackupProfile& p) {
    Json o = Json::object();
    o["id"] = p.id;
    o["name"] = p.name;
    o["local_dir"] = p.local_dir;
    o["remote_dir"] = p.remote_dir;
    o["direction"] = p.direction;
    o["only_media"] = p.only_media;
    o["auto_interval_min"] = p.auto_interval_min;
    o["last_run"] = p.last_run;
    o["last_status"] = p.last_status;
    return o;
}

BackupProfile profile_from_json(const Json& o) {
    BackupProfile p;
    p.id = text_or(o, "id", "");
    p.name = text_or(o, "name", "");
    p.local_dir = text_or(o, "local_dir", "");
    p.remote_dir = text_or(o, "remote_dir", "");
    p.direction = text_or(o, "direction", "");
    auto m = o.find("only_media");
    // A missing only_media counts as false.
    p.only_media = m != o.end() && common::json::is_truthy(*m);
    auto a = o.find("auto_interval_min");
    // A non-integer value, such as 15.5 or "15", leaves the default.
    if (a != o.end() && a->is_number_integer()) p.auto_interval_min = a->get<int64_t>();
    p.last_run = text_or(o, "last_run", p.last_run);
    p.last_status = text_or(o, "last_status", p.last_status);
    return p;
}

std::vector<Json> default_profiles() {
    std::string home = common::fs::home_dir();
    auto make = [&](const char* id, const char* name, const char* folder, const char* remote, const char* dir,
                    bool media) {
        BackupProfile p;
        p.id = id;
        p.name = name;
        p.local_dir = common::fs::join(home, folder);
        p.remote_dir = remote;
        p.direction = dir;
        p.only_media = media;
        return profile_json(p);
    };
    return {make("prof_photos", "Fotoğraf & Videolarımı OneDrive'a Yedekle", "Pictures", "/Skorvin_Yedekler/Resimler",
                 "pc_to_cloud", true),
            make("prof_docs", "Belgelerimi OneDrive'a Yedekle", "Documents", "/Skorvin_Yedekler/Belgeler", "pc_to_cloud",
                 false),
            make("prof_cloud_to_pc", "OneDrive Dosyalarımı Bilgisayara Yedekle", "OneDrive_Skorvin_Yedek", "/",
                 "cloud_to_pc", false)};
}

ProfilesLoad load_backup_profiles(const std::string& path) {
    std::lock_guard lock(process_lock());
    ProfilesLoad out;
    if (!common::fs::exists(path)) {
        out.profiles = default_profiles();
        // The defaults are written before returning, so the next load reads them from the file.
        save_backup_profiles(path, out.profiles);
        return out;
    }
    auto doc = common::json::load_json_file(path);
    if (!doc || !doc->is_array()) {
        // profiles stays empty and the file is left as it is.
        out.unreadable = true;
        return out;
    }
    for (const auto& e : *doc) {
        auto p = element_to_profile(e);
        if (!p) {
            // One bad element also discards the elements already accepted, so a partial list is
            // never returned.
            out.profiles.clear();
            out.unreadable = true;
            return out;
        }
        out.profiles.push_back(std::move(*p));
    }
    return out;
}

void save_backup_profiles(const std::string& path, const std::vector<Json>& profiles) {
    ProfileStoreLock lock(path);
    Json arr = Json::array();
    for (const auto& p : profiles) arr.push_back(p);
    common::json::save_json_file(path, arr);
}

}  // namespace skygate::drive
