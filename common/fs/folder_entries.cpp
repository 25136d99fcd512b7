#include "common/fs/folder_entries.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>

#include <memory>

#include "common/fs/os_error.h"
#include "common/text/unicode.h"

namespace common::fs {

namespace {

struct CloseDir {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

}  // namespace

std::vector<std::string> sorted_entries(const std::string& dir) {
    UniqueDir d(::opendir(dir.c_str()));
    if (!d) throw OsError(errno, dir);
    std::vector<std::pair<std::string, std::string>> keyed;
    errno = 0;
    while (struct dirent* e = ::readdir(d.get())) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        keyed.emplace_back(common::text::lower(n), std::move(n));
        errno = 0;
    }
    if (errno != 0) throw OsError(errno, dir);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

std::optional<LinkLoopGuard::Step> LinkLoopGuard::enter(const struct stat& st) {
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (!open_.insert(key).second) return std::nullopt;
    return Step(this, key);
}

}  // namespace common::fs
