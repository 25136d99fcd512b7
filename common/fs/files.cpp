#include "common/fs/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <utility>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/unique_fd.h"

namespace common::fs {

namespace {

void check_no_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
}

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

// ".<name>.<8 random characters>.part" beside the target.
std::string temporary_name(const std::string& path) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::random_device rd;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix.push_back(kChars[pick(rd)]);
    return join(parent_of(path), "." + name_part(name_of(path)) + "." + suffix + ".part");
}

// Writes all of `data`; returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename itself durable. Best effort: the data is already safe in either name.
void sync_folder(const std::string& path) {
    UniqueFd dir(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

}  // namespace

bool stat_if_exists(const std::string& path, struct stat& st) {
    if (path.find('\0') != std::string::npos) return false;
    if (::stat(path.c_str(), &st) == 0) return true;
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == EBADF) return false;
    throw OsError(err, path);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat_if_exists(path, st);
}

std::string read_file(const std::string& path) {
    check_no_nul(path);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw OsError(errno, path);
    std::string out;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OsError(errno, path);
        }
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

PartFileHandle create_part_file(const std::string& target, mode_t mode) {
    check_no_nul(target);
    PartFileHandle part;
    // A clash with another writer's temporary name is next to impossible; retry a few
    // times all the same, as the interpreter's tempfile does.
    for (int attempt = 0; attempt < 100 && !part.fd; ++attempt) {
        part.path = temporary_name(target);
        int raw = ::open(part.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (raw < 0 && errno != EEXIST) throw OsError(errno, target);
        part.fd.reset(raw);
    }
    if (!part.fd) throw OsError(EEXIST, target);
    return part;
}

void write_file_atomic(const std::string& path, std::string_view data, bool owner_only) {
    auto [fd, tmp] = create_part_file(path, owner_only ? 0600 : 0666);

    int err = write_all(fd.get(), data);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0) {
        // After a successful fsync a close error is still worth reporting (NFS reports
        // write-back failures here). Linux frees the descriptor even on EINTR.
        if (::close(fd.release()) != 0 && errno != EINTR) err = errno;
    }
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        fd.reset();
        ::unlink(tmp.c_str());
        throw OsError(err, path);
    }
    sync_folder(path);
}

void append_file(const std::string& path, std::string_view data) {
    check_no_nul(path);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) throw OsError(errno, path);
    int err = write_all(fd.get(), data);
    if (err == 0 && ::close(fd.release()) != 0 && errno != EINTR) err = errno;
    if (err != 0) throw OsError(err, path);
}

void remove_file(const std::string& path) {
    check_no_nul(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw OsError(errno, path);
}

}  // namespace common::fs
