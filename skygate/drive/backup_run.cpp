#include "skygate/drive/backup_run.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "common/file_failures.h"
#include "common/fs/file_times.h"
#include "common/fs/files.h"
#include "common/fs/folder_entries.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/stop.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "skygate/engine/endpoint_constants.h"
#include "common/fs/file_categories.h"
#include "skygate/drive/download.h"
#include "skygate/drive/file_time.h"
#include "skygate/drive/folder_listing.h"
#include "skygate/drive/history.h"
#include "skygate/drive/profile_store.h"
#include "skygate/drive/remote_folders.h"
#include "skygate/drive/upload.h"

namespace skygate::drive {

namespace {

struct Counters {
    int64_t transferred = 0;
    int64_t skipped = 0;
    common::FileFailures errors;
    // The names a two-way run's upload pass has settled (uploaded, failed or found up to
    // date): its download pass leaves them alone, so a file moves at most once per run and a
    // failed upload's older drive copy never overwrites the local file.
    std::set<std::string> settled;
    // The sub-folders met on the sides the run reads from, by name; the run does not enter them.
    std::set<std::string> subfolders;
};

void report(const common::Progress& p, int64_t percent, const std::string& message) {
    if (p) p(percent, message);
}

bool is_media(const std::string& name) {
    std::string ext = common::fs::lower_suffix(name);
    return common::fs::contains(common::fs::kPhotoExtensions, ext) || common::fs::contains(common::fs::kVideoExtensions, ext);
}

struct LocalFile {
    std::string name;
    int64_t size = 0;
    int64_t mtime = 0;  // whole seconds
};

// The regular files directly in `dir` (links to regular files included), not hidden, in the
// walk's order, with their sizes and times; the names of the folders beside them go to
// `subfolders`. An error other than absence while looking at one is thrown, as pathlib's
// is_file() lets it through.
std::vector<LocalFile> local_files(const std::string& dir, std::set<std::string>& subfolders) {
    std::vector<LocalFile> out;
    for (auto& name : common::fs::sorted_entries(dir)) {
        if (name.starts_with(".")) continue;
        struct stat st{};
        if (!common::fs::stat_if_exists(common::fs::join(dir, name), st)) continue;
        if (S_ISREG(st.st_mode)) {
            out.push_back({std::move(name), static_cast<int64_t>(st.st_size), common::fs::mtime_seconds(st)});
        } else if (S_ISDIR(st.st_mode)) {
            subfolders.insert(std::move(name));
        }
    }
    return out;
}

common::fs::FileVersion drive_version(const CloudItem& item) { return {item.size, item_seconds(item)}; }

// The end of a run whose stop was asked.
common::Result<void> stopped(const BackupProfile& profile) {
    return common::fail(common::Error::of(common::Error::Kind::Cancelled, "Yedekleme hatası (" + profile.name +
                                                                              "): " + std::string(common::kCancelledText)));
}

// Up to date: the same size and the same time to the second (within the local file
// system's slack); otherwise the newer copy wins a two-way run, and a one-way run sends the
// file whenever the copies differ. A tie of times with different sizes goes to the local
// copy.
common::Result<void> upload_pass(Engine& engine, const BackupProfile& profile, const std::string& local_root,
                                 const std::string& remote_root, const common::Progress& progress, Counters& c,
                                 const std::stop_token& stop) {
    if (!common::fs::exists(local_root)) {
        return common::failed("Yerel kaynak klasör bulunamadı: " + common::fs::display(local_root));
    }
    const bool two_way = profile.direction == "two_way";
    if (remote_root != "/") (void)ensure_remote_folder_recursive(engine, remote_root, stop);
    FolderListing listed = list_folder(engine, remote_root, stop);
    if (stop.stop_requested()) return stopped(profile);
    // Without the drive's side a two-way run cannot tell which copy is newer: it stops before
    // sending anything, as its download pass would. A one-way run sends every file.
    if (!listed && two_way) {
        return common::failed("OneDrive klasörü okunamadı (" + remote_root + "): " + listed.error().message);
    }
    std::map<std::string, const CloudItem*> remote;
    if (listed) {
        for (const auto& item : *listed) {
            if (!item.is_folder) remote[item.name] = &item;
        }
    }
    const int64_t slack = common::fs::time_slack(local_root);
    std::vector<LocalFile> files = local_files(local_root, c.subfolders);
    if (profile.only_media) std::erase_if(files, [](const LocalFile& f) { return !is_media(f.name); });
    const int64_t n = files.empty() ? 1 : static_cast<int64_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LocalFile& file = files[i];
        const int64_t percent = common::text::percent(static_cast<int64_t>(i), n);
        if (auto found = remote.find(file.name); found != remote.end()) {
            const auto newer = common::fs::newer_copy({file.size, file.mtime}, drive_version(*found->second), slack);
            if (newer == common::fs::Newer::neither) {
                ++c.skipped;
                c.settled.insert(file.name);
                continue;
            }
            if (newer == common::fs::Newer::second && two_way) continue;  // the download pass brings it
        }
        if (stop.stop_requested()) return stopped(profile);
        c.settled.insert(file.name);
        report(progress, percent, "OneDrive'a yedekleniyor: " + file.name);
        common::Result<common::Done> r = upload_path(engine, common::fs::join(local_root, file.name), remote_root, {}, stop);
        if (stop.stop_requested()) return stopped(profile);  // not this file's failure
        if (r) {
            ++c.transferred;
        } else {
            c.errors.push_back({file.name, r.error().message});
        }
    }
    return {};
}

common::Result<void> download_pass(Engine& engine, const BackupProfile& profile, const std::string& local_root,
                                   const std::string& remote_root, const common::Progress& progress, Counters& c,
                                   const std::stop_token& stop) {
    common::fs::make_dirs(local_root);
    FolderListing listed = list_folder(engine, remote_root, stop);
    if (stop.stop_requested()) return stopped(profile);
    if (!listed) return common::failed("OneDrive klasörü okunamadı (" + remote_root + "): " + listed.error().message);
    const bool two_way = profile.direction == "two_way";
    const int64_t slack = common::fs::time_slack(local_root);
    std::vector<const CloudItem*> files;
    for (const auto& item : *listed) {
        if (item.is_folder) {
            c.subfolders.insert(item.name);
            continue;
        }
        if (profile.only_media && item.category != "Fotoğraf" && item.category != "Video") continue;
        files.push_back(&item);
    }
    const int64_t n = files.empty() ? 1 : static_cast<int64_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const CloudItem& item = *files[i];
        const int64_t percent = common::text::percent(static_cast<int64_t>(i), n);
        if (two_way && c.settled.count(item.name) != 0) continue;
        if (common::fs::is_single_component(item.name)) {
            struct stat st{};
            bool present = false;
            try {
                present = common::fs::stat_if_exists(common::fs::join(local_root, item.name), st);
            } catch (const common::OsError& e) {
                // A name longer than the file system allows (or any other error of the local
                // copy's look-up) is this file's failure, not the run's.
                c.errors.push_back({item.name, e.what()});
                continue;
            }
            if (present) {
                const common::fs::FileVersion local{static_cast<int64_t>(st.st_size), common::fs::mtime_seconds(st)};
                const auto newer = common::fs::newer_copy(local, drive_version(item), slack);
                // In a two-way run a local copy that is newer here was passed over by the upload
                // pass (a hidden file): it is kept, never overwritten by the older one.
                if (newer == common::fs::Newer::neither || (two_way && newer == common::fs::Newer::first)) {
                    ++c.skipped;
                    continue;
                }
            }
        }
        if (stop.stop_requested()) return stopped(profile);
        report(progress, percent, "Bilgisayara yedekleniyor: " + item.name);
        common::Result<common::Done> r = download_item(engine, item, local_root, {}, stop);
        if (stop.stop_requested()) return stopped(profile);  // not this file's failure
        if (r) {
            ++c.transferred;
        } else {
            c.errors.push_back({item.name, r.error().message});
        }
    }
    return {};
}

std::string status_text(const Counters& c) {
    using common::text::decimal;
    if (c.errors.empty()) return "✓ " + decimal(c.transferred) + " aktarıldı, " + decimal(c.skipped) + " güncel";
    return "⚠ " + decimal(c.transferred) + " aktarıldı, " + decimal(static_cast<int64_t>(c.errors.size())) + " hata";
}

// Records the run's time and status in every stored profile with the profile's id, holding
// the store's lock (also against other processes) from the load to the save. A store file
// that exists but cannot be read is left as it is, never rewritten as an empty list.
void record_run(Engine& engine, const BackupProfile& profile, const std::string& status) {
    const std::string& path = engine.folders().backup_profiles_file;
    ProfileStoreLock lock(path);
    const std::string when = local_timestamp(std::time(nullptr)).substr(0, 16);
    ProfilesLoad loaded = load_backup_profiles(path);
    if (loaded.unreadable) return;
    for (auto& p : loaded.profiles) {
        if (p["id"] == profile.id) {
            p["last_run"] = when;
            p["last_status"] = status;
        }
    }
    save_backup_profiles(path, loaded.profiles);
}

std::string summary_text(const BackupProfile& profile, const Counters& c) {
    using common::text::decimal;
    std::string s = "Yedekleme Profili: " + profile.name + "\nYeni Aktarılan Dosya: " + decimal(c.transferred) +
                    "\nZaten Güncel (Atlanan): " + decimal(c.skipped) +
                    "\nHata Sayısı: " + decimal(static_cast<int64_t>(c.errors.size()));
    // The run keeps to one folder level: the folders it met and did not enter are named.
    if (!c.subfolders.empty()) {
        s += "\n" + decimal(static_cast<int64_t>(c.subfolders.size())) + " alt klasör yedeklenmedi";
    }
    if (!c.errors.empty()) {
        s += "\n\nHata Detayları:\n";
        for (std::size_t i = 0; i < c.errors.size() && i < 5; ++i) {
            if (i > 0) s += "\n";
            s += c.errors[i].name + ": " + c.errors[i].reason;
        }
    }
    return s;
}

}  // namespace

std::string backup_remote_root(std::string_view remote_dir) {
    std::size_t b = remote_dir.find_first_not_of('/');
    if (b == std::string_view::npos) return "/";
    std::size_t e = remote_dir.find_last_not_of('/');
    return "/" + std::string(remote_dir.substr(b, e - b + 1));
}

common::Result<common::Done> run_backup_profile(Engine& engine, const BackupProfile& profile,
                                                const common::Progress& progress, std::stop_token stop,
                                                common::FileFailures* failures) {
    // An empty folder name is the current folder, as a path made from it is.
    std::string local_root = common::fs::expand_user(profile.local_dir);
    if (local_root.empty()) local_root = ".";
    const std::string remote_root = backup_remote_root(profile.remote_dir);
    Counters c;
    const std::string& dir = profile.direction;
    if (dir == "pc_to_cloud" || dir == "two_way") {
        if (auto pass = upload_pass(engine, profile, local_root, remote_root, progress, c, stop); !pass) {
            return common::fail(std::move(pass).error());
        }
    }
    if (dir == "cloud_to_pc" || dir == "two_way") {
        if (auto pass = download_pass(engine, profile, local_root, remote_root, progress, c, stop); !pass) {
            return common::fail(std::move(pass).error());
        }
    }
    report(progress, 100, "Yedekleme işlemi tamamlandı.");
    record_run(engine, profile, status_text(c));
    std::string summary = summary_text(profile, c);
    append_transfer_history(engine.folders().transfer_history_file, "⇄ Yedekleme", profile.name,
                            common::text::decimal(c.transferred) + " dosya", c.errors.empty() ? "Başarılı" : "Kısmi",
                            "Atlanan: " + common::text::decimal(c.skipped));
    if (failures != nullptr) *failures = c.errors;
    if (!c.errors.empty()) return common::failed(summary);
    return common::Done{summary};
}

}  // namespace skygate::drive
