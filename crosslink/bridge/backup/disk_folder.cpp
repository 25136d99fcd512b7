/*
 * Turns a "/"-separated target path into a folder path below a disk's mount folder, opens that
 * folder level by level while refusing any level that is a symbolic link, and moves finished files
 * into it by renaming. disk_relative_folder must come first: open splits its argument on "/" and
 * expects no empty, "." or ".." parts. Each level is opened through the descriptor of the level
 * above, and take renames into the final descriptor.
 */
#include "crosslink/bridge/backup/disk_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs/paths.h"

namespace crosslink {

namespace {

// The level `name` below the open folder `parent`, made when missing; a link is refused.
common::Result<common::UniqueFd> open_level(int parent, const std::string& name, const std::string& path) {
    // EEXIST is let through for a level that already exists; mkdirat also reports it when a link,
    // even a dangling one, holds the name, and the openat below tells the two apart.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return common::fail(common::Error::os(errno, path));
    common::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
    // errno is kept before fstatat can overwrite it, so a failure that is no link reports the
    // openat error.
    const int err = errno;
    struct stat st{};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return common::fail(common::Error::of(common::Error::Kind::Refused,
                                              "'" + path + "' bir sembolik bağlantı: gösterdiği yere yazılmaz"));
    }
    return common::fail(common::Error::os(err, path));
}

}  // namespace

common::Result<std::string> disk_relative_folder(std::string_view target_path) {
    std::string relative;
    std::size_t pos = 0;
    // "<=" lets the part after the last "/" be read even when empty: "/Yedek//2024/" gives parts
    // "", "Yedek", "", "2024", "" and so "Yedek/2024"; "" gives "".
    while (pos <= target_path.size()) {
        std::size_t end = target_path.find('/', pos);
        if (end == std::string_view::npos) end = target_path.size();
        const std::string_view part = target_path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        // Any ".." refuses the whole path, even one that comes back down such as "a/../b".
        if (part == "..") {
            return common::fail(common::Error::of(
                common::Error::Kind::Refused,
                "'..' içeren yol disk klasörünün dışını gösteriyor: " + std::string(target_path)));
        }
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    return relative;
}

common::Result<DiskFolder> DiskFolder::open(const std::string& mount, const std::string& relative) {
    common::UniqueFd fd(::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return common::fail(common::Error::os(errno, mount));
    std::string path = mount;
    std::size_t pos = 0;
    // "<" is enough here because the relative path never ends in an empty part; "" leaves the
    // mount folder itself open.
    while (pos < relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(pos, end - pos);
        pos = end + 1;
        path = common::fs::join(path, name);
        auto level = open_level(fd.get(), name, path);
        if (!level) return common::fail(std::move(level).error());
        fd = std::move(*level);
    }
    return DiskFolder(std::move(fd), std::move(path));
}

common::Result<void> DiskFolder::take(const std::string& from, const std::string& name) const {
    const std::string source = common::fs::join(from, name);
    struct stat st{};
    // Only a regular file under the name passes its permission bits on; a link or folder there is
    // not looked through, and a failed chmod is ignored.
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        (void)::chmod(source.c_str(), st.st_mode & 07777);  // the new copy is read by whom the old one was
    // renameat replaces the name itself, so a link there is swapped out and its target stays
    // untouched; a folder there, or a source on another file system, makes it fail.
    if (::renameat(AT_FDCWD, source.c_str(), fd_.get(), name.c_str()) != 0)
        return common::fail(common::Error::os(errno, common::fs::join(path_, name)));
    return {};
}

}  // namespace crosslink
