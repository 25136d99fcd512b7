#pragma once
// External disks on Linux (and every system but Windows): lsblk run once, its JSON read.
#include <vector>

#include "crosslink/bridge/disks/disk_info.h"

namespace crosslink {

// Runs "lsblk -J -o <columns>" from PATH without a shell, for at most 8 s, and reads what it
// printed on standard output whatever its exit status. Never fails: lsblk missing, too slow
// or printing no JSON gives an empty list. Blocks the calling thread.
std::vector<DiskInfo> scan_linux_disks();

}  // namespace crosslink
