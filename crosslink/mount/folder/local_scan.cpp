#include "crosslink/mount/folder/local_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/fs/files.h"
#include "common/text/unicode.h"

namespace crosslink::mount {

using common::text::ends_with;
using common::text::starts_with;

bool baseline_takes(std::string_view name) { return !starts_with(name, "."); }

bool watcher_takes(std::string_view name) {
    return baseline_takes(name) && !ends_with(name, ".part") && !ends_with(name, ".tmp") &&
           !ends_with(name, ".crdownload");
}

namespace {

double seconds_of(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

// os.path.join(folder, name) for a name without "/".
std::string child(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

struct CloseDir {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

struct Entry {
    std::string name;
    unsigned char type;  // as the folder's listing gives it (DT_UNKNOWN where it gives none)
};

void walk_folder(const std::string& folder, const std::string& rel, const std::function<void(const WalkedFile&)>& visit,
                 const FolderVisit& enter) {
    if (enter) enter(folder, rel);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // os.walk without an error handler: the folder is passed over
    // The listing keeps the folder open: every entry is looked at relative to it.
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const struct dirent* e = ::readdir(dir.get())) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") entries.push_back(Entry{std::string(n), e->d_type});
        errno = 0;
    }
    if (errno != 0) return;
    // Names in the order of their lower-case forms (names equal so keep the folder's order).
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(common::text::lower(entries[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
    entries = std::move(sorted);

    std::vector<std::string> folders;
    for (auto& e : entries) {
        if (e.type == DT_DIR) {  // a folder itself, never a link to one
            folders.push_back(std::move(e.name));
            continue;
        }
        struct stat st{};
        const bool readable = ::fstatat(fd, e.name.c_str(), &st, 0) == 0;
        bool linked = e.type == DT_LNK;
        if (e.type == DT_UNKNOWN) {
            struct stat lst{};
            if (::fstatat(fd, e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                linked = S_ISLNK(lst.st_mode);
                if (S_ISDIR(lst.st_mode)) {
                    folders.push_back(std::move(e.name));
                    continue;
                }
            }
        }
        if (readable && S_ISDIR(st.st_mode)) continue;  // a link to a folder
        WalkedFile file{child(folder, e.name), std::move(e.name), rel, std::nullopt, linked};
        if (readable) file.mtime = seconds_of(st);
        visit(file);
    }
    dir.reset();
    for (const auto& name : folders)
        walk_folder(child(folder, name), rel == "." ? name : rel + "/" + name, visit, enter);
}

}  // namespace

void walk_files(const std::string& root, const std::function<void(const WalkedFile&)>& visit, const FolderVisit& enter,
                const std::string& rel) {
    walk_folder(root, rel, visit, enter);
}

std::optional<double> modification_time(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return seconds_of(st);
}

KnownTimes scan_times(const std::string& root) {
    KnownTimes times;
    if (!common::fs::exists(root)) return times;
    walk_files(root, [&](const WalkedFile& f) {
        if (baseline_takes(f.name) && f.mtime) times[f.path] = *f.mtime;
    });
    return times;
}

}  // namespace crosslink::mount
