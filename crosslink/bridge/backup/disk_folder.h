#pragma once
// The folders of a disk target as a cross backup reads and writes them: a folder given as a
// target path ("/" separators) taken as a path below the disk's mount folder, and the files a
// run writes into such a folder.
//
// What is written onto the disk never follows a symbolic link found there: a folder level
// that is a link is refused, and a link standing where a file goes is replaced by the file
// (the file it points to stays untouched). The disk itself may be prepared by anyone, so its
// links are not trusted; the mount folder itself is the user's choice and is taken as it is.
// Blocking calls (disk); any thread.
#include <string>
#include <string_view>

#include "common/fs/unique_fd.h"
#include "common/result.h"

namespace crosslink {

// The target path as a path relative to the mount folder: empty and "." components count
// for nothing ("" for the mount folder itself). A ".." component would leave the disk's
// folder: Error::Kind::Refused "'..' içeren yol disk klasörünün dışını gösteriyor: <path>".
common::Result<std::string> disk_relative_folder(std::string_view target_path);

// An open folder of a disk target that files are written into.
class DiskFolder {
public:
    // Opens `relative` (from disk_relative_folder) below `mount`, making every missing level.
    // A level that is a symbolic link is Error::Kind::Refused; a file-system error is
    // Error::Kind::Os naming the level that failed.
    static common::Result<DiskFolder> open(const std::string& mount, const std::string& relative);

    // The folder's path (for temporary folders made inside it, and messages).
    const std::string& path() const noexcept { return path_; }

    // Moves the file `name` of the folder `from` (on the same disk) into this folder under
    // that name, replacing what stands there: a file (whose permissions the new one takes) or
    // a link (the link itself). Error::Kind::Os when it cannot.
    common::Result<void> take(const std::string& from, const std::string& name) const;

private:
    DiskFolder(common::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    common::UniqueFd fd_;
    std::string path_;
};

}  // namespace crosslink
