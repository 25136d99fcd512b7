#include "common/fs/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"

namespace common::fs {

namespace {

int remove_one(const char* path, const struct stat*, int type, struct FTW*) {
    // A folder made unreadable or unwritable below us still goes: owner rights come back first.
    if (type == FTW_DP || type == FTW_DNR) {
        ::chmod(path, 0700);
        ::rmdir(path);
    } else {
        ::unlink(path);
    }
    return 0;
}

// Gives back the owner's rights on every folder, so that the removal can see into it.
int open_up(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) {
        if ((st->st_mode & 0700) != 0700) ::chmod(path, (st->st_mode & 07777) | 0700);
    }
    return 0;
}

}  // namespace

void remove_tree(const std::string& path) noexcept {
    if (path.empty()) return;
    ::nftw(path.c_str(), open_up, 16, FTW_PHYS | FTW_MOUNT);
    ::nftw(path.c_str(), remove_one, 16, FTW_PHYS | FTW_DEPTH | FTW_MOUNT);
}

TempFolder TempFolder::make_or_throw(const std::string& prefix) {
    auto made = make(prefix);
    if (!made) throw_os_error(made.error().err_no, made.error().path);
    return std::move(*made);
}

Result<TempFolder> TempFolder::make(const std::string& prefix, const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* env = std::getenv("TMPDIR");
        base = env != nullptr && *env != '\0' ? env : "/tmp";
    }
    std::string tmpl = join(base, prefix + "XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr) return fail(Error::os(errno, tmpl));
    return TempFolder(std::move(tmpl));
}

TempFolder::~TempFolder() { remove(); }

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), at_exit_(std::move(other.at_exit_)) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, std::string());
        at_exit_ = std::move(other.at_exit_);
    }
    return *this;
}

std::string TempFolder::file(const std::string& name) const { return join(path_, name); }

void TempFolder::remove() noexcept {
    remove_tree(path_);
    path_.clear();
    at_exit_.release();
}

}  // namespace common::fs
