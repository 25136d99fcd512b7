/*
 * Lists one folder of a disk target from the local file system and returns TargetEntry values for
 * the backup to compare. The path is mapped below the mount folder first, the folder is made if
 * missing, its names are collected and sorted, and then each name is stat'ed through one open
 * folder descriptor. Any error on the way fails the whole listing, so no partial list is returned.
 */
#include "crosslink/bridge/backup/disk_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/unique_fd.h"
#include "common/text/unicode.h"
#include "crosslink/bridge/backup/disk_folder.h"

namespace crosslink {

namespace {

constexpr const char* kListingError = "Hedef listeleme hatası: ";

using Listing = common::Result<std::vector<TargetEntry>>;

// A failure with a message only, unlike os_failure, which also keeps the errno and the file in a
// Kind::Os error.
Listing failure(std::string message) { return common::failed(std::move(message)); }

Listing os_failure(int err, const std::string& path) {
    return common::fail(common::Error{common::Error::Kind::Os, kListingError + common::os_error_text(err, path), err, path});
}

// Local time as "%Y-%m-%d %H:%M", numbers only: nothing depends on the process locale.
std::string minute_text(std::time_t t) {
    std::tm tm{};
    // localtime_r leaves the shared static struct of localtime untouched.
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    return buf;
}

struct FolderEntry {
    std::string name;
    bool is_folder = false;
};

}  // namespace

Listing list_disk_folder(const std::string& mount_dir, const std::string& remote_path) {
    const std::string mount = common::fs::display(mount_dir);
    // The mount folder must exist already; only folders below it are made.
    if (mount_dir.empty() || !common::fs::exists(mount)) {
        return failure("Disk bağlama noktası bulunamadı: " + mount);
    }
    // The listed folder: the remote path's components below the mount folder.
    const auto below = disk_relative_folder(remote_path);
    // A climbing path is refused before anything is made below the mount folder.
    if (!below) return failure(std::string(kListingError) + below.error().message);
    const std::string& relative = *below;
    const std::string folder = relative.empty() ? mount : common::fs::join(mount, relative);
    try {
        // make_dirs reports errors by throwing common::OsError, turned here into a Kind::Os
        // listing failure.
        if (!common::fs::exists(folder)) common::fs::make_dirs(folder);
    } catch (const common::OsError& e) {
        return os_failure(e.error_number(), e.filename());
    }

    std::vector<FolderEntry> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return os_failure(ec.value(), folder);
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return os_failure(ec.value(), folder);
        std::error_code kind_ec;
        // The folder flag here only orders entries: it follows links, and a broken link sorts as a
        // file.
        const bool is_folder = it->is_directory(kind_ec);  // follows links; a broken one is no folder
        found.push_back({it->path().filename().string(), is_folder});
    }
    if (ec) return os_failure(ec.value(), folder);

    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) keys.emplace_back(common::text::lower(found[i].name), i);
    // Folders come before files, then lower-cased names compare bytewise; stable_sort keeps the
    // iterator's order among equal names. "b.txt", "a.txt" and folder "A" give "A", "a.txt",
    // "b.txt".
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool fa = found[a.second].is_folder, fb = found[b.second].is_folder;
        if (fa != fb) return fa;
        return a.first < b.first;
    });

    // Each entry is looked at relative to the open folder: no walk of the whole path per file.
    const common::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return os_failure(errno, folder);
    std::vector<TargetEntry> out;
    out.reserve(keys.size());
    for (const auto& [key, index] : keys) {
        const FolderEntry& f = found[index];
        // Hidden names are dropped only after sorting, so they never reach stat.
        if (f.name.empty() || f.name[0] == '.') continue;
        struct stat st {};
        // Flags 0 follow links, so a broken link fails the listing with ENOENT, and a link to a
        // folder lists as a folder.
        if (::fstatat(dir.get(), f.name.c_str(), &st, 0) != 0) return os_failure(errno, folder + "/" + f.name);
        TargetEntry entry;
        entry.name = f.name;
        entry.path = "/" + (relative.empty() ? f.name : relative + "/" + f.name);
        entry.is_folder = S_ISDIR(st.st_mode);
        entry.size = entry.is_folder ? 0 : static_cast<std::int64_t>(st.st_size);
        entry.modified_str = minute_text(st.st_mtime);
        // The minute text is for display; comparisons can use this fractional time, which keeps
        // the nanoseconds.
        entry.modified_ts = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace crosslink
