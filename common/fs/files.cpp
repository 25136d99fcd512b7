#include "common/fs/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "common/fs/os_error.h"
#include "common/fs/part_file.h"
#include "common/fs/unique_fd.h"

namespace common::fs {

namespace {

void check_no_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
}

}  // namespace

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

std::string read_start(int fd, int64_t limit, const std::string& path) {
    std::string data(static_cast<std::size_t>(limit > 0 ? limit : 0), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OsError(errno, path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

void write_file_atomic(const std::string& path, std::string_view data, bool owner_only, Durability durability) {
    PartFileOptions options = PartFileOptions::store(owner_only);
    options.durability = durability;
    PartFile part(path, options);
    part.write(data);
    part.commit();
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
