#include "skygate/drive/part_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <utility>

#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"

namespace skygate::drive {

namespace {

// The file a write to `target` lands in: a symbolic link is written through, as opening the
// link for writing would.
std::string written_file(const std::string& target) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return target;
    std::string out(real);
    std::free(real);
    return out;
}

}  // namespace

PartFile::PartFile(std::string target) : target_(std::move(target)), destination_(written_file(target_)) {
    // A file that is replaced keeps its permissions: the download never widens who may read it.
    struct stat old{};
    const bool replacing = ::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    try {
        auto part = common::fs::create_part_file(destination_, replacing ? 0600 : 0666);
        path_ = std::move(part.path);
        fd_ = std::move(part.fd);
    } catch (const common::OsError& e) {
        throw common::OsError(e.error_number(), target_);
    }
    if (replacing) ::fchmod(fd_.get(), old.st_mode & 07777);
}

PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      done_(std::exchange(other.done_, true)),
      written_(other.written_),
      started_(other.started_) {}

PartFile::~PartFile() { discard(); }

void PartFile::discard() noexcept {
    fd_.reset();
    if (!done_ && !path_.empty()) ::unlink(path_.c_str());
    done_ = true;
}

void PartFile::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw common::OsError(errno, target_);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        written_ += n;
    }
    write_behind();
}

// The disk is put to work while the body still arrives, so that the flush before the rename
// finds little left to write: each full window is handed to the disk as soon as it is
// written, and the window before it is waited for, so that at most two windows of a large
// download wait in the page cache. Advice only: a failure here is left for fsync to report.
void PartFile::write_behind() noexcept {
    while (written_ - started_ >= kWindow) {
        ::sync_file_range(fd_.get(), started_, kWindow, SYNC_FILE_RANGE_WRITE);
        if (started_ >= kWindow) {
            ::sync_file_range(fd_.get(), started_ - kWindow, kWindow,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        started_ += kWindow;
    }
}

void PartFile::commit() {
    int err = 0;
    if (::fsync(fd_.get()) != 0) err = errno;
    // A close error after a good fsync still matters (network file systems report late).
    if (::close(fd_.release()) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::rename(path_.c_str(), destination_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        throw common::OsError(err, target_);
    }
    done_ = true;
}

}  // namespace skygate::drive
