#pragma once
// One detected disk as the disk scans report it (the fields of ExternalDiskInfo).
#include <string>

namespace crosslink {

// Stands for a size, free space or used share that the platform did not give.
inline constexpr const char* kNoValue = "\u2014";

struct DiskInfo {
    std::string name;
    std::string label;
    std::string model;
    std::string size_str;
    std::string avail_str;
    std::string use_pct;
    std::string mountpoint;
    std::string transport;
    bool is_removable = false;

    bool operator==(const DiskInfo&) const = default;
};

}  // namespace crosslink
