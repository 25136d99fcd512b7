/*
 * Turns a DriveProbe's drive-letter bitmask and per-letter queries into DiskInfo records for
 * removable drives, and formats the used share. The mask is read once; then each present letter is
 * asked its type, label and space in that order. The caller's function turns byte counts into
 * text.
 */
#include "crosslink/bridge/disks/removable_drives.h"

#include <cmath>
#include <exception>

#include "common/text/numbers.h"

namespace crosslink {

std::string used_share_text(std::uint64_t total, std::uint64_t free) {
    // A zero total would divide by zero, so it gives the no-value text.
    if (total == 0) return kNoValue;
    // Worked in double, so a free count above the total gives a negative share instead of
    // wrapping. For 8 total and 7 free, 100 / 8 = 12.5, which rounds to 12.
    const double used = (static_cast<double>(total) - static_cast<double>(free)) * 100.0 / static_cast<double>(total);
    // std::nearbyint rounds in the default mode, to nearest with halves to even.
    return common::text::decimal(static_cast<std::int64_t>(std::nearbyint(used))) + "%";
}

std::vector<DiskInfo> scan_removable_drives(DriveProbe& probe,
                                            const std::function<std::string(std::uint64_t)>& format_size) {
    std::vector<DiskInfo> drives;
    try {
        const std::uint32_t bitmask = probe.logical_drives();
        for (int idx = 0; idx < 26; ++idx) {
            if (((bitmask >> idx) & 1U) == 0) continue;
            const std::string letter = std::string(1, static_cast<char>('A' + idx)) + ":";
            const std::string root = letter + "\\";
            // Any type other than 2 is skipped.
            if (probe.drive_type(root) != kRemovableDriveType) continue;
            DiskInfo info;
            info.name = letter;
            const std::string label = probe.volume_label(root);
            info.label = label.empty() ? letter : label;
            info.model = "USB / Harici Disk";
            info.size_str = info.avail_str = info.use_pct = kNoValue;
            try {
                if (auto space = probe.space(root)) {
                    // Computed into locals first; if format_size throws, the catch below sets all
                    // three fields to kNoValue together.
                    std::string size = format_size(space->total);
                    std::string avail = format_size(space->free);
                    info.use_pct = used_share_text(space->total, space->free);
                    info.size_str = std::move(size);
                    info.avail_str = std::move(avail);
                }
            } catch (const std::exception&) {
                info.size_str = info.avail_str = info.use_pct = kNoValue;
            }
            info.mountpoint = root;
            info.transport = "USB";
            info.is_removable = true;
            drives.push_back(std::move(info));
        }
    } catch (const std::exception&) {
        // The drives found before the failing letter stand.
    }
    return drives;
}

#ifndef _WIN32
std::unique_ptr<DriveProbe> platform_drive_probe() { return nullptr; }
#endif

}  // namespace crosslink
