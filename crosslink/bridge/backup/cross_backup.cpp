#include "crosslink/bridge/backup/cross_backup.h"

#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/temp_folder.h"
#include "common/stop.h"
#include "common/text/numbers.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink {

namespace {

constexpr const char* kArrow = " \u2794 ";
constexpr const char* kHistoryDirection = "\u21c4 Çapraz Yedek";

struct Counts {
    std::int64_t transferred = 0;
    std::int64_t errors = 0;
    void add(bool ok) { ++(ok ? transferred : errors); }
};

std::string without_leading_slashes(const std::string& s) {
    std::size_t i = s.find_first_not_of('/');
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string joined(const std::string& folder, const std::string& rest) {
    return rest.empty() ? folder : common::fs::join(folder, rest);
}

void report(const common::Progress& progress, std::size_t idx, std::size_t total, const std::string& text) {
    if (!progress) return;
    progress(common::text::percent(static_cast<std::int64_t>(idx), static_cast<std::int64_t>(total)),
             text + " aktarılıyor (" + std::to_string(idx) + "/" + std::to_string(total) + ")...");
}

std::string history_status(const Counts& c) {
    if (c.errors == 0) return "Başarılı";
    return c.transferred > 0 ? "Kısmi" : "Hata";
}

common::Result<common::Done> finish(DriveEngine& onedrive, const std::string& title,
                                    const std::string& summary_head, const Counts& c) {
    std::string summary = summary_head + " çapraz yedekleme tamamlandı: " + std::to_string(c.transferred) +
                          " dosya aktarıldı (" + std::to_string(c.errors) + " hata).";
    onedrive.append_transfer_record(kHistoryDirection, title, std::to_string(c.transferred) + " dosya",
                                    history_status(c), summary);
    return common::Done{summary};
}

common::Result<common::Done> to_target(DriveEngine& onedrive, TargetTransfers& target, const CrossBackupRun& run,
                                       const common::Progress& progress, const std::stop_token& stop) {
    const auto listing = onedrive.list_folder(run.onedrive_folder, stop);
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    if (!listing) return common::failed("OneDrive klasörü okunamadı: " + listing.error().message);
    std::vector<const DriveItem*> files;
    for (const DriveItem& item : *listing) {
        if (!item.is_folder) files.push_back(&item);
    }
    const std::size_t total = files.empty() ? 1 : files.size();
    const bool disk = run.provider == kProviderDisk;
    std::string disk_folder;
    if (disk) {
        // An unplugged disk: its mount folder is never made on the system disk.
        const std::string mount = common::fs::display(run.host_or_path);
        if (run.host_or_path.empty() || !common::fs::exists(mount)) {
            return common::failed("Disk bağlama noktası bulunamadı: " + mount);
        }
        disk_folder = joined(mount, without_leading_slashes(run.target_subfolder));
    }
    Counts counts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DriveItem& item = *files[i];
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        report(progress, i + 1, total, std::string("OneDrive") + kArrow + run.target_name + ": '" + item.name + "'");
        if (!common::fs::is_single_component(item.name)) {
            counts.add(false);
            continue;
        }
        if (disk) {
            common::fs::make_dirs(disk_folder);
            const bool copied = onedrive.download_item(item, disk_folder, stop).ok();
            if (stop.stop_requested()) return common::fail(common::cancelled_error());
            counts.add(copied);
            continue;
        }
        common::fs::TempFolder temp = common::fs::TempFolder::make_or_throw("crosslink-");
        const std::string fetched = temp.file(item.name);
        const bool downloaded = onedrive.download_item(item, temp.path(), stop).ok();
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        if (!downloaded || !common::fs::exists(fetched)) {
            counts.add(false);
            continue;
        }
        bool sent = false;
        if (run.provider == kProviderYandex || run.provider == kProviderWebdav) {
            sent = target.webdav_upload(fetched, run.target_subfolder, stop);
        } else if (run.provider == kProviderFtp) {
            sent = target.ftp_upload(fetched, run.target_subfolder, stop);
        } else if (run.provider == kProviderGoogleDrive) {
            sent = target.gdrive_upload(fetched, stop);
        }
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        counts.add(sent);
    }
    return finish(onedrive, std::string("OneDrive") + kArrow + run.target_name,
                  "OneDrive ('" + run.onedrive_folder + "')" + kArrow + run.target_name, counts);
}

common::Result<common::Done> to_onedrive(DriveEngine& onedrive, TargetTransfers& target,
                                         const CrossBackupRun& run, const common::Progress& progress,
                                         const std::stop_token& stop) {
    const auto listing = target.list(run.target_subfolder, stop);
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    if (!listing) return common::failed("Hedef klasör okunamadı: " + listing.error().message);
    std::vector<const TargetEntry*> files;
    for (const TargetEntry& e : *listing) {
        if (!e.is_folder) files.push_back(&e);
    }
    const std::size_t total = files.empty() ? 1 : files.size();
    onedrive.ensure_remote_folder_recursive(run.onedrive_folder, stop);
    Counts counts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TargetEntry& entry = *files[i];
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        report(progress, i + 1, total, run.target_name + kArrow + "OneDrive: '" + entry.name + "'");
        if (run.provider == kProviderDisk) {
            const std::string source = joined(run.host_or_path, without_leading_slashes(entry.path));
            if (!common::fs::exists(source)) continue;  // gone before its turn: counted nowhere
            const bool sent = onedrive.upload_file(source, run.onedrive_folder, stop).ok();
            if (stop.stop_requested()) return common::fail(common::cancelled_error());
            counts.add(sent);
            continue;
        }
        if (!common::fs::is_single_component(entry.name)) {
            counts.add(false);
            continue;
        }
        common::fs::TempFolder temp = common::fs::TempFolder::make_or_throw("crosslink-");
        const std::string local = temp.file(entry.name);
        bool fetched = false;
        if (run.provider == kProviderYandex || run.provider == kProviderWebdav) {
            fetched = target.webdav_download(entry.path, local, stop);
        } else if (run.provider == kProviderFtp) {
            fetched = target.ftp_download(entry.path, local, stop);
        }
        if (stop.stop_requested()) return common::fail(common::cancelled_error());
        if (fetched && common::fs::exists(local)) {
            const bool sent = onedrive.upload_file(local, run.onedrive_folder, stop).ok();
            if (stop.stop_requested()) return common::fail(common::cancelled_error());
            counts.add(sent);
        } else {
            counts.add(false);
        }
    }
    return finish(onedrive, run.target_name + kArrow + "OneDrive",
                  run.target_name + kArrow + "OneDrive ('" + run.onedrive_folder + "')", counts);
}

}  // namespace

common::Result<common::Done> run_cross_backup(DriveEngine& onedrive, TargetTransfers& target,
                                              const CrossBackupRun& run, const common::Progress& progress,
                                              std::stop_token stop) {
    if (!onedrive.is_authenticated()) return common::failed(std::string(kOneDriveSignInFirst));
    return run.to_target ? to_target(onedrive, target, run, progress, stop)
                         : to_onedrive(onedrive, target, run, progress, stop);
}

}  // namespace crosslink
