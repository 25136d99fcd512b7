#include "crosslink/bridge/backup/cross_backup.h"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/callback_error.h"
#include "common/fs/file_times.h"
#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/temp_folder.h"
#include "common/stop.h"
#include "common/text/numbers.h"
#include "crosslink/bridge/backup/copy_check.h"
#include "crosslink/bridge/backup/disk_folder.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink {

namespace {

constexpr const char* kArrow = " \u2794 ";
constexpr const char* kHistoryDirection = "\u21c4 Çapraz Yedek";
// Temporary folders: in the system's temporary folder, and hidden ones inside a disk target's
// folder (on the disk itself, so that the finished file is only renamed into place).
constexpr const char* kTempPrefix = "crosslink-";
constexpr const char* kDiskTempPrefix = ".crosslink-";

std::string without_leading_slashes(const std::string& s) {
    std::size_t i = s.find_first_not_of('/');
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string joined(const std::string& folder, const std::string& rest) {
    return rest.empty() ? folder : common::fs::join(folder, rest);
}

// The reason of a failure whose own text may be empty.
std::string reason_or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

// What a run has done so far, and the texts that name it.
class Tally {
public:
    Tally(DriveEngine& onedrive, std::string title, std::string head, common::FileFailures& failures)
        : onedrive_(onedrive), title_(std::move(title)), head_(std::move(head)), failures_(failures) {}

    // A file the destination holds already.
    void up_to_date() { ++up_to_date_; }

    void add(const std::string& name, const TargetReply& reply) {
        if (reply.outcome == TargetReply::Outcome::Done) {
            ++transferred_;
            return;
        }
        ++errors_;
        failures_.push_back({name, reply.reason});
    }

    // The end of a run that went through every file.
    common::Result<common::Done> finish() {
        // The files found up to date are named only when there are some.
        std::string summary = head_ + " çapraz yedekleme tamamlandı: " + std::to_string(transferred_) +
                              " dosya aktarıldı" +
                              (up_to_date_ > 0 ? ", " + std::to_string(up_to_date_) + " güncel" : std::string()) +
                              " (" + std::to_string(errors_) + " hata).";
        record(summary, errors_ == 0 ? "Başarılı" : transferred_ > 0 ? "Kısmi" : "Hata");
        return common::Done{summary};
    }

    // The end of a run that could not go on: `message` is its failure.
    common::Result<common::Done> give_up(const std::string& message) {
        record(message, transferred_ > 0 ? "Kısmi" : "Hata");
        return common::failed(message);
    }

    // The end of a run whose target failed as a whole at a file.
    common::Result<common::Done> target_failed(const std::string& reason) {
        return give_up(head_ + " çapraz yedekleme yarıda kaldı: " + reason + " (" + std::to_string(transferred_) +
                       " dosya aktarıldı, " + std::to_string(errors_) + " hata).");
    }

private:
    void record(const std::string& detail, const char* status) {
        onedrive_.append_transfer_record(kHistoryDirection, title_, std::to_string(transferred_) + " dosya", status,
                                         detail);
    }

    DriveEngine& onedrive_;
    std::string title_;
    std::string head_;
    common::FileFailures& failures_;
    std::int64_t transferred_ = 0;
    std::int64_t up_to_date_ = 0;
    std::int64_t errors_ = 0;
};

void report(const common::Progress& progress, std::size_t idx, std::size_t total, const std::string& text) {
    if (!progress) return;
    progress(common::text::percent(static_cast<std::int64_t>(idx), static_cast<std::int64_t>(total)),
             text + " aktarılıyor (" + std::to_string(idx) + "/" + std::to_string(total) + ")...");
}

// Runs one file's work. An ordinary error raised in it (by the OneDrive engine, the file
// system) is that file's failure; an interruption goes on to the caller.
template <class Work>
TargetReply file_step(Work&& work) {
    try {
        return work();
    } catch (const common::CallbackError& e) {
        if (!e.ordinary()) throw;
        return TargetReply::file_failed(reason_or(e.what(), "beklenmeyen bir hata oluştu"));
    } catch (const common::OsError& e) {
        return TargetReply::file_failed(e.what());
    }
}

TargetReply reply_of(const common::Result<common::Done>& r, const char* fallback) {
    if (r) return TargetReply::done();
    return TargetReply::file_failed(reason_or(r.error().message, fallback));
}

bool usable_name(const std::string& name) { return common::fs::is_single_component(name); }

const char* kUnusableName = "ad, yerel bir dosya adı olarak kullanılamıyor";
const char* kFetchedMissing = "indirilen dosya bulunamadı";

// A drive file fetched into a hidden temporary folder inside the disk folder and renamed into
// place there: nothing on the disk is written through a link.
TargetReply copy_to_disk(DriveEngine& onedrive, const DriveItem& item, const std::string& mount,
                         const std::string& relative, const std::stop_token& stop) {
    auto folder = DiskFolder::open(mount, relative);
    if (!folder) return TargetReply::file_failed(folder.error().message);
    auto temp = common::fs::TempFolder::make(kDiskTempPrefix, folder->path());
    if (!temp) return TargetReply::file_failed(temp.error().message);
    if (auto got = onedrive.download_item(item, temp->path(), stop); !got) return reply_of(got, "indirilemedi");
    if (!common::fs::exists(temp->file(item.name))) return TargetReply::file_failed(kFetchedMissing);
    if (auto placed = folder->take(temp->path(), item.name); !placed) return TargetReply::file_failed(placed.error().message);
    return TargetReply::done();
}

TargetReply copy_to_server(DriveEngine& onedrive, TargetTransfers& target, const CrossBackupRun& run,
                           const DriveItem& item, const std::stop_token& stop) {
    auto temp = common::fs::TempFolder::make(kTempPrefix);
    if (!temp) return TargetReply::file_failed(temp.error().message);
    const std::string fetched = temp->file(item.name);
    if (auto got = onedrive.download_item(item, temp->path(), stop); !got) return reply_of(got, "indirilemedi");
    if (!common::fs::exists(fetched)) return TargetReply::file_failed(kFetchedMissing);
    if (run.provider == kProviderYandex || run.provider == kProviderWebdav)
        return target.webdav_upload(fetched, run.target_subfolder, stop);
    if (run.provider == kProviderFtp) return target.ftp_upload(fetched, run.target_subfolder, stop);
    if (run.provider == kProviderGoogleDrive) return target.gdrive_upload(fetched, stop);
    return TargetReply::file_failed("bu tür hedefe dosya yazılamıyor (sağlayıcı '" + run.provider + "')");
}

TargetReply copy_from_server(DriveEngine& onedrive, TargetTransfers& target, const CrossBackupRun& run,
                             const TargetEntry& entry, const std::stop_token& stop) {
    if (!usable_name(entry.name)) return TargetReply::file_failed(kUnusableName);
    const bool webdav = run.provider == kProviderYandex || run.provider == kProviderWebdav;
    if (!webdav && run.provider != kProviderFtp)
        return TargetReply::file_failed("bu tür hedeften dosya okunamıyor (sağlayıcı '" + run.provider + "')");
    auto temp = common::fs::TempFolder::make(kTempPrefix);
    if (!temp) return TargetReply::file_failed(temp.error().message);
    const std::string local = temp->file(entry.name);
    TargetReply fetched = webdav ? target.webdav_download(entry.path, local, stop)
                                 : target.ftp_download(entry.path, local, stop);
    if (fetched.outcome != TargetReply::Outcome::Done) return fetched;
    if (!common::fs::exists(local)) return TargetReply::file_failed(kFetchedMissing);
    // The upload carries the file's time: the server's, not that of the temporary copy.
    if (const auto when = common::fs::whole_seconds(entry.modified_ts)) common::fs::set_modified(local, *when);
    return reply_of(onedrive.upload_file(local, run.onedrive_folder, stop), "yüklenemedi");
}

bool is_webdav(const CrossBackupRun& run) { return run.provider == kProviderYandex || run.provider == kProviderWebdav; }

common::fs::FileVersion version_of(std::int64_t size, double modified_ts) {
    return {size, common::fs::whole_seconds(modified_ts)};
}

// The regular file at `path` (not followed if it is a link: a link there is replaced by the
// copy), or none.
std::optional<common::fs::FileVersion> disk_copy(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return common::fs::FileVersion{static_cast<std::int64_t>(st.st_size), common::fs::mtime_seconds(st)};
}

// Gives FTP entries their modification times, on one session.
void ftp_times_into(TargetTransfers& target, const std::vector<TargetEntry*>& entries, const std::stop_token& stop) {
    if (entries.empty()) return;
    std::vector<std::string> paths;
    for (const TargetEntry* e : entries) paths.push_back(e->path);
    const auto times = target.ftp_times(paths, stop);
    for (std::size_t i = 0; i < times.size() && i < entries.size(); ++i) {
        if (times[i]) entries[i]->modified_ts = static_cast<double>(*times[i]);
    }
}

// The files a WebDAV or FTP target holds in the run's folder, by name (the first of a name);
// none when the folder cannot be listed (not made yet). FTP files get their times for the
// names `wanted` asks for.
std::map<std::string, TargetEntry> server_copies(TargetTransfers& target, const CrossBackupRun& run,
                                                 const std::function<bool(const TargetEntry&)>& wanted,
                                                 const std::stop_token& stop) {
    std::map<std::string, TargetEntry> held;
    auto listed = target.list(run.target_subfolder, stop);
    if (!listed) return held;
    for (TargetEntry& e : *listed) {
        if (!e.is_folder) held.emplace(e.name, std::move(e));
    }
    if (run.provider == kProviderFtp) {
        std::vector<TargetEntry*> asked;
        for (auto& [name, e] : held) {
            if (wanted(e)) asked.push_back(&e);
        }
        ftp_times_into(target, asked, stop);
    }
    return held;
}

// The drive folder's items (only those `wanted` names, when it is given); a listing that
// raises is a failure with the error's text.
common::Result<std::vector<DriveItem>> list_drive(DriveEngine& onedrive, const std::string& folder,
                                                  const std::stop_token& stop,
                                                  const std::function<bool(const std::string&)>& wanted = {}) {
    try {
        return wanted ? onedrive.list_folder_named(folder, wanted, stop) : onedrive.list_folder(folder, stop);
    } catch (const common::CallbackError& e) {
        if (!e.ordinary()) throw;
        return common::failed(e.what());
    }
}

common::Result<common::Done> to_target(DriveEngine& onedrive, TargetTransfers& target, const CrossBackupRun& run,
                                       const common::Progress& progress, common::FileFailures& failures,
                                       const std::stop_token& stop) {
    Tally tally(onedrive, std::string("OneDrive") + kArrow + run.target_name,
                "OneDrive ('" + run.onedrive_folder + "')" + kArrow + run.target_name, failures);
    const auto listing = list_drive(onedrive, run.onedrive_folder, stop);
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    if (!listing) return tally.give_up("OneDrive klasörü okunamadı: " + listing.error().message);
    std::vector<const DriveItem*> files;
    for (const DriveItem& item : *listing) {
        if (!item.is_folder) files.push_back(&item);
    }
    const std::size_t total = files.empty() ? 1 : files.size();
    const bool disk = run.provider == kProviderDisk;
    std::string mount;
    std::string relative;
    if (disk) {
        // An unplugged disk: its mount folder is never made on the system disk.
        mount = common::fs::display(run.host_or_path);
        bool present = false;
        try {
            present = !run.host_or_path.empty() && common::fs::exists(mount);
        } catch (const common::OsError& e) {
            return tally.give_up(std::string("Hedef klasöre yazılamıyor: ") + e.what());
        }
        if (!present) return tally.give_up("Disk bağlama noktası bulunamadı: " + mount);
        auto below = disk_relative_folder(run.target_subfolder);
        if (!below) return tally.give_up("Hedef klasöre yazılamıyor: " + below.error().message);
        relative = *below;
    }
    // What the destination holds already.
    const std::int64_t slack = disk ? common::fs::time_slack(mount) : 0;
    std::map<std::string, TargetEntry> held;
    if (is_webdav(run) || run.provider == kProviderFtp) {
        std::map<std::string, std::int64_t> sizes;
        for (const DriveItem* item : files) sizes.emplace(item->name, item->size);
        // FTP times only where the sizes agree: any other file is copied anyway.
        held = server_copies(target, run, [&](const TargetEntry& e) {
            auto it = sizes.find(e.name);
            return it != sizes.end() && it->second == e.size;
        }, stop);
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
    }
    const auto holds = [&](const DriveItem& item) {
        if (!usable_name(item.name)) return false;
        const common::fs::FileVersion source = version_of(item.size, item.modified_ts);
        if (disk) {
            const auto copy = disk_copy(joined(joined(mount, relative), item.name));
            return copy && holds_version(source, *copy, CopyTime::kept, slack);
        }
        const auto copy = held.find(item.name);
        return copy != held.end() &&
               holds_version(source, version_of(copy->second.size, copy->second.modified_ts), CopyTime::written, 0);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DriveItem& item = *files[i];
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        if (holds(item)) {
            tally.up_to_date();
            continue;
        }
        report(progress, i + 1, total, std::string("OneDrive") + kArrow + run.target_name + ": '" + item.name + "'");
        const TargetReply reply = file_step([&] {
            if (!usable_name(item.name)) return TargetReply::file_failed(kUnusableName);
            return disk ? copy_to_disk(onedrive, item, mount, relative, stop)
                        : copy_to_server(onedrive, target, run, item, stop);
        });
        if (stop.stop_requested()) return common::fail(common::cancelled_error());  // not this file's failure
        tally.add(item.name, reply);
        if (reply.outcome == TargetReply::Outcome::TargetFailed) return tally.target_failed(reply.reason);
    }
    return tally.finish();
}

common::Result<common::Done> to_onedrive(DriveEngine& onedrive, TargetTransfers& target,
                                         const CrossBackupRun& run, const common::Progress& progress,
                                         common::FileFailures& failures, const std::stop_token& stop) {
    Tally tally(onedrive, run.target_name + kArrow + "OneDrive",
                run.target_name + kArrow + "OneDrive ('" + run.onedrive_folder + "')", failures);
    auto listing = target.list(run.target_subfolder, stop);
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    if (!listing) return tally.give_up("Hedef klasör okunamadı: " + listing.error().message);
    std::vector<TargetEntry*> files;
    for (TargetEntry& e : *listing) {
        if (!e.is_folder) files.push_back(&e);
    }
    const std::size_t total = files.empty() ? 1 : files.size();
    try {
        onedrive.ensure_remote_folder_recursive(run.onedrive_folder, stop);
    } catch (const common::CallbackError& e) {
        // Its outcome is not used: an upload into a folder that could not be made fails on its own.
        if (!e.ordinary()) throw;
    }
    // What OneDrive holds already of the files to copy; a folder that cannot be listed holds
    // nothing.
    std::unordered_set<std::string> names;
    for (const TargetEntry* e : files) names.insert(e->name);
    std::unordered_map<std::string, common::fs::FileVersion> held;
    const auto named = [&](const std::string& name) { return names.contains(name); };
    if (auto drive = list_drive(onedrive, run.onedrive_folder, stop, named)) {
        for (const DriveItem& item : *drive) {
            if (!item.is_folder) held.emplace(item.name, version_of(item.size, item.modified_ts));
        }
    }
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    // Every FTP file's time: the copies carry it to OneDrive.
    if (run.provider == kProviderFtp) ftp_times_into(target, files, stop);
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    const bool disk = run.provider == kProviderDisk;
    const std::int64_t slack = disk ? common::fs::time_slack(run.host_or_path) : 0;
    const auto holds = [&](const TargetEntry& entry) {
        const auto copy = held.find(entry.name);
        if (!usable_name(entry.name) || copy == held.end()) return false;
        if (!disk) return holds_version(version_of(entry.size, entry.modified_ts), copy->second, CopyTime::kept, 0);
        struct stat st{};
        const std::string source = joined(run.host_or_path, without_leading_slashes(entry.path));
        if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        return holds_version({static_cast<std::int64_t>(st.st_size), common::fs::mtime_seconds(st)}, copy->second,
                             CopyTime::kept, slack);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TargetEntry& entry = *files[i];
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        if (holds(entry)) {
            tally.up_to_date();
            continue;
        }
        report(progress, i + 1, total, run.target_name + kArrow + "OneDrive: '" + entry.name + "'");
        bool gone = false;
        const TargetReply reply = file_step([&] {
            if (run.provider != kProviderDisk) return copy_from_server(onedrive, target, run, entry, stop);
            const std::string source = joined(run.host_or_path, without_leading_slashes(entry.path));
            if (!common::fs::exists(source)) {
                gone = true;  // gone before its turn: counted nowhere
                return TargetReply::done();
            }
            return reply_of(onedrive.upload_file(source, run.onedrive_folder, stop), "yüklenemedi");
        });
        if (stop.stop_requested()) return common::fail(common::cancelled_error());  // not this file's failure
        if (gone) continue;
        tally.add(entry.name, reply);
        if (reply.outcome == TargetReply::Outcome::TargetFailed) return tally.target_failed(reply.reason);
    }
    return tally.finish();
}

}  // namespace

common::Result<common::Done> run_cross_backup(DriveEngine& onedrive, TargetTransfers& target,
                                              const CrossBackupRun& run, const common::Progress& progress,
                                              common::FileFailures& failures, std::stop_token stop) {
    if (!onedrive.is_authenticated()) return common::failed(std::string(kOneDriveSignInFirst));
    return run.to_target ? to_target(onedrive, target, run, progress, failures, stop)
                         : to_onedrive(onedrive, target, run, progress, failures, stop);
}

}  // namespace crosslink
