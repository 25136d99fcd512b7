#include "skygate/drive/part_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <random>
#include <utility>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"

namespace skygate::drive {

namespace {

// Keeps the hidden name within the 255 bytes a file name may have, cutting the target's
// name at a character boundary.
std::string name_part(std::string name) {
    constexpr std::size_t kMax = 200;
    if (name.size() <= kMax) return name;
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

std::string random_suffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::random_device rd;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(kChars[pick(rd)]);
    return s;
}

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
    const std::string folder = common::fs::parent_of(destination_);
    const std::string stem = "." + name_part(common::fs::name_of(destination_)) + ".";
    // A file that is replaced keeps its permissions: the download never widens who may read it.
    struct stat old{};
    const bool replacing = ::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = common::fs::join(folder, stem + random_suffix() + ".part");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = std::move(candidate);
            if (replacing) ::fchmod(fd_, old.st_mode & 07777);
            return;
        }
        if (errno != EEXIST) throw common::OsError(errno, target_);
    }
    throw common::OsError(EEXIST, target_);
}


PartFile::PartFile(PartFile&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      done_(std::exchange(other.done_, true)),
      written_(other.written_),
      started_(other.started_) {}

PartFile::~PartFile() { discard(); }

void PartFile::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!done_ && !path_.empty()) ::unlink(path_.c_str());
    done_ = true;
}

void PartFile::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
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
        ::sync_file_range(fd_, started_, kWindow, SYNC_FILE_RANGE_WRITE);
        if (started_ >= kWindow) {
            ::sync_file_range(fd_, started_ - kWindow, kWindow,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        started_ += kWindow;
    }
}

void PartFile::commit() {
    int err = 0;
    if (::fsync(fd_) != 0) err = errno;
    // A close error after a good fsync still matters (network file systems report late).
    if (::close(std::exchange(fd_, -1)) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::rename(path_.c_str(), destination_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        throw common::OsError(err, target_);
    }
    done_ = true;
}

}  // namespace skygate::drive
