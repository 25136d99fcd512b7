/*
 * Reads one folder's entry names with opendir and readdir, drops "." and "..", and sorts them; a
 * failure to open or to read throws common::OsError.
 */
#include "crosslink/mount/folder/folder_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/fs/os_error.h"

namespace crosslink::mount {

std::vector<std::string> list_folder_names(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) throw common::OsError(errno, folder);
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; errno, cleared before each call, tells
    // the two apart.
    errno = 0;
    while (const struct dirent* e = ::readdir(dir.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
        errno = 0;
    }
    if (errno != 0) throw common::OsError(errno, folder);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace crosslink::mount
