#include "common/fs/file_times.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "common/fs/os_error.h"

namespace common::fs {

namespace {

// statfs() magic numbers of the file systems whose times are coarser than a second, or not
// known to be finer.
constexpr long kMsdosMagic = 0x4d44;       // msdos, vfat
constexpr long kExfatMagic = 0x2011BAB0;   // exfat
constexpr long kFuseMagic = 0x65735546;    // fuse, fuseblk

}  // namespace

int64_t mtime_seconds(const struct stat& st) { return static_cast<int64_t>(st.st_mtim.tv_sec); }

std::optional<int64_t> whole_seconds(double seconds) {
    if (seconds == 0.0 || !std::isfinite(seconds) || std::fabs(seconds) > 9.0e18) return std::nullopt;
    return static_cast<int64_t>(std::floor(seconds));
}

std::optional<timespec> to_timespec(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::floor(seconds);
    // time_t is 64 bits here; stay well inside it so the conversion is defined.
    if (whole < -9.0e18 || whole > 9.0e18) return std::nullopt;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(whole);
    long ns = std::lround((seconds - whole) * 1e9);
    if (ns >= 1000000000L) {
        ++ts.tv_sec;
        ns -= 1000000000L;
    }
    ts.tv_nsec = ns;
    return ts;
}

int64_t time_slack(const std::string& path) {
    struct statfs fs{};
    if (::statfs(path.c_str(), &fs) != 0) return 0;
    const long type = static_cast<long>(fs.f_type);
    return type == kMsdosMagic || type == kExfatMagic || type == kFuseMagic ? 2 : 0;
}

Newer newer_copy(const FileVersion& first, const FileVersion& second, int64_t slack) {
    const bool same_size = first.size == second.size;
    if (!first.mtime || !second.mtime) return same_size ? Newer::neither : Newer::first;
    const int64_t a = *first.mtime;
    const int64_t b = *second.mtime;
    // The distance in unsigned arithmetic, defined for any two values.
    const uint64_t apart = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    const bool close = slack >= 0 && apart <= static_cast<uint64_t>(slack);
    if (close) return same_size ? Newer::neither : Newer::first;
    return a > b ? Newer::first : Newer::second;
}

void set_modified(const std::string& path, int64_t seconds) {
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw common::OsError(errno, path);
}

}  // namespace common::fs
