#include "skygate/drive/local_entries.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <utility>

#include "common/fs/os_error.h"
#include "common/text/unicode.h"

namespace skygate::drive {

std::vector<std::string> sorted_entries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw common::OsError(errno, dir);
    std::vector<std::pair<std::string, std::string>> keyed;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        keyed.emplace_back(common::text::lower(n), std::move(n));
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) throw common::OsError(err, dir);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

}  // namespace skygate::drive
