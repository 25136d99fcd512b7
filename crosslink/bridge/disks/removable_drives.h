#pragma once
// The drive-letter scan of removable drives (Windows): pure logic over a small probe of the
// platform's drive services, so that it runs and is tested on every system.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crosslink/bridge/disks/disk_info.h"

namespace crosslink {

// What the scan asks of the platform about drive letters. `root` is the drive's root, the
// letter, a colon and a backslash ("E:\"). Any call may throw: the scan treats that as the
// platform failing (see scan_removable_drives).
class DriveProbe {
public:
    virtual ~DriveProbe() = default;
    // Bit n set: drive letter n (0 = A) exists.
    virtual std::uint32_t logical_drives() = 0;
    // The platform's drive type; 2 is a removable drive.
    virtual std::uint32_t drive_type(const std::string& root) = 0;
    // The volume label (UTF-8); empty when it cannot be read.
    virtual std::string volume_label(const std::string& root) = 0;
    struct Space {
        std::uint64_t total = 0;
        std::uint64_t free = 0;
    };
    // Empty when the drive's space cannot be read.
    virtual std::optional<Space> space(const std::string& root) = 0;
};

inline constexpr std::uint32_t kRemovableDriveType = 2;

// The used share as display text: (total - free) * 100 / total rounded to the nearest whole
// number, halves to the even neighbour, followed by "%"; "—" for a total of 0.
std::string used_share_text(std::uint64_t total, std::uint64_t free);

// Every removable drive from A to Z, in letter order. `format_size` turns a byte count into
// its display text. Never fails: an error of the probe while a drive is handled ends the
// scan (the drives found before that letter are kept), and an error reading a drive's space
// leaves "—" in its three size fields.
std::vector<DiskInfo> scan_removable_drives(DriveProbe& probe,
                                            const std::function<std::string(std::uint64_t)>& format_size);

// The probe of this platform's drive services; empty where there is none (every system but
// Windows), where the scan lists nothing.
std::unique_ptr<DriveProbe> platform_drive_probe();

}  // namespace crosslink
