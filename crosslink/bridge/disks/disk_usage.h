#pragma once
// The figures of the file system a folder lies on, as statvfs reports them and df computes
// them: they add up (total = used + available + reserved) and the share in use is that of the
// space a user can have, rounded up. Blocks the calling thread for one statvfs: any thread.
#include <cstdint>
#include <string>

#include "common/result.h"

namespace crosslink {

struct DiskUsage {
    std::uint64_t total = 0;      // the file system's size
    std::uint64_t used = 0;       // total less what is free
    std::uint64_t available = 0;  // free for ordinary users
    std::uint64_t reserved = 0;   // free, but kept for the system (root)
    int use_percent = 0;          // used / (used + available), rounded up; 0 for an empty file system
};

// Error::Kind::Os (errno, the path) when statvfs fails.
common::Result<DiskUsage> disk_usage(const std::string& path);

// The figures of statvfs's counts (blocks of `fragment` bytes).
DiskUsage usage_of(std::uint64_t blocks, std::uint64_t free, std::uint64_t available, std::uint64_t fragment);

}  // namespace crosslink
