#include "crosslink/mount/folder/local_scan.h"

#include <sys/stat.h>

#include <exception>
#include <vector>

#include "common/fs/files.h"
#include "common/fs/folder_entries.h"
#include "common/fs/paths.h"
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

// os.path.join(folder, name) for a name without "/".
std::string child(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void walk_folder(const std::string& folder, const std::string& rel,
                 const std::function<void(const WalkedFile&)>& visit) {
    std::vector<std::string> names;
    try {
        names = common::fs::sorted_entries(folder);
    } catch (const std::exception&) {
        return;  // os.walk without an error handler: the folder is passed over
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (auto& name : names) {
        const std::string path = child(folder, name);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            struct stat lst{};
            if (::lstat(path.c_str(), &lst) == 0 && !S_ISLNK(lst.st_mode)) folders.push_back(std::move(name));
        } else {
            files.push_back(std::move(name));
        }
    }
    for (const auto& name : files) visit(WalkedFile{child(folder, name), name, rel});
    for (const auto& name : folders) walk_folder(child(folder, name), rel == "." ? name : rel + "/" + name, visit);
}

}  // namespace

void walk_files(const std::string& root, const std::function<void(const WalkedFile&)>& visit) {
    walk_folder(root, ".", visit);
}

std::optional<double> modification_time(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

std::map<std::string, double> scan_times(const std::string& root) {
    std::map<std::string, double> times;
    if (!common::fs::exists(root)) return times;
    walk_files(root, [&](const WalkedFile& f) {
        if (!baseline_takes(f.name)) return;
        if (auto t = modification_time(f.path)) times[f.path] = *t;
    });
    return times;
}

}  // namespace crosslink::mount
