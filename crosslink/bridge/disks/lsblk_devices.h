#pragma once
// The disks worth offering as storage targets, read from lsblk's JSON device tree: the
// mounted file systems of removable and external disks, and the root file system.
#include <string_view>
#include <vector>

#include "crosslink/bridge/disks/disk_info.h"

namespace crosslink {

// The arguments lsblk is run with.
inline constexpr const char* kLsblkColumns = "NAME,LABEL,SIZE,FSAVAIL,FSUSE%,MOUNTPOINT,RM,HOTPLUG,TYPE,MODEL,TRAN";

// Walks the tree depth first (a device before its children, its children before its next
// sibling); a device's model and transport fall back to its parent's. Never fails: text that
// is not JSON, a top level that is not an object, or an entry that cannot be read ends the
// walk, and the disks found before it are kept. The result is sorted stably: removable
// disks first, then by mount point in code-point order.
std::vector<DiskInfo> disks_from_lsblk(std::string_view json_text);

}  // namespace crosslink
