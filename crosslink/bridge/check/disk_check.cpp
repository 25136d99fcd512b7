// A disk target: its folder and the root folder inside it exist, and can be written.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "crosslink/bridge/check/provider_checks.h"

namespace crosslink::check {

namespace {

// 0 when `path` is a folder, ENOTDIR when it is something else, else the errno of stat.
int folder_state(const std::string& path) {
    struct stat st{};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

// Checks in order: the folder was given, it is a folder, the root below it is a folder, its file
// system is writable, and its write permission. The first that fails decides the outcome.
Outcome check_disk(const Target& target, std::string_view root) {
    if (target.host_or_path.empty()) return {Reason::MissingFolder, "Diskin klasörü verilmedi."};
    const std::string mount = common::fs::display(target.host_or_path);
    if (const int err = folder_state(mount); err != 0) {
        // A missing path and a file in its place both mean the folder is missing; any other stat
        // error is a plain failure with the OS text.
        if (err == ENOENT || err == ENOTDIR)
            return {Reason::MissingFolder, "Disk klasörü bulunamadı: '" + mount + "' yok ya da bir klasör değil. "
                                                                                  "Disk takılı mı?"};
        return {Reason::Failed, "Disk klasörüne ulaşılamadı: " + common::os_error_text(err, mount)};
    }
    // A root of "/" is the mount folder itself; any other root is appended to the mount folder's
    // path.
    const std::string folder = root == "/" ? mount : common::fs::display(mount + std::string(root));
    if (const int err = folder_state(folder); err != 0) {
        if (err == ENOENT || err == ENOTDIR) return missing_root(root);
        return {Reason::Failed, "Kök klasöre ulaşılamadı: " + common::os_error_text(err, folder)};
    }
    struct statvfs fs{};
    // A failed statvfs is not reported; the access test below still runs.
    if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        return {Reason::ReadOnly, "'" + folder + "' salt okunur bir dosya sisteminde: hedeften okunabilir, "
                                                 "ama hedefe yedek yazılamaz."};
    // access checks write permission for the process's real user and group.
    if (::access(folder.c_str(), W_OK) != 0)
        return {Reason::ReadOnly, "'" + folder + "' klasörüne yazma izniniz yok: hedeften okunabilir, "
                                                 "ama hedefe yedek yazılamaz."};
    return {};
}

}  // namespace crosslink::check
