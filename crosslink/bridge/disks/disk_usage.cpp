/*
 * Turns statvfs counts into byte figures that add up as df's do. usage_of clamps the counts so
 * they cannot wrap and rounds the share in use up.
 */
#include "crosslink/bridge/disks/disk_usage.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

namespace crosslink {

DiskUsage usage_of(std::uint64_t blocks, std::uint64_t free, std::uint64_t available, std::uint64_t fragment) {
    // Free is clamped to blocks and available to free, so each subtraction below stays
    // non-negative: 1000, 1200, 1300 becomes 1000, 1000, 1000.
    free = std::min(free, blocks);
    available = std::min(available, free);
    DiskUsage u;
    u.total = blocks * fragment;
    u.used = (blocks - free) * fragment;
    u.available = available * fragment;
    u.reserved = (free - available) * fragment;
    const std::uint64_t usable = (blocks - free) + available;  // in blocks, as df counts
    if (usable > 0) {
        // The share is rounded up: 220 used out of 950 usable gives 22000 / 950 = 23 with a
        // remainder, so 24.
        const std::uint64_t hundredfold = (blocks - free) * 100;
        u.use_percent = static_cast<int>(hundredfold / usable + (hundredfold % usable != 0 ? 1 : 0));
    }
    return u;
}

common::Result<DiskUsage> disk_usage(const std::string& path) {
    struct statvfs fs{};
    if (::statvfs(path.c_str(), &fs) != 0) return common::fail(common::Error::os(errno, path));
    // f_frsize is the unit of the counts; f_bsize is used when f_frsize is 0.
    return usage_of(fs.f_blocks, fs.f_bfree, fs.f_bavail, fs.f_frsize ? fs.f_frsize : fs.f_bsize);
}

}  // namespace crosslink
