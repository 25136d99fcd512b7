/*
 * Runs lsblk once and hands its printed JSON to disks_from_lsblk, or returns an empty list when
 * running it fails.
 */
#include "crosslink/bridge/disks/linux_disks.h"

#include "common/proc/runner.h"
#include "crosslink/bridge/disks/lsblk_devices.h"

namespace crosslink {

namespace {

constexpr double kLsblkTimeout = 8.0;

}  // namespace

std::vector<DiskInfo> scan_linux_disks() {
    auto done = common::proc::run({"lsblk", "-J", "-o", kLsblkColumns}, {.timeout = kLsblkTimeout});
    if (!done) return {};
    return disks_from_lsblk(done->out);
}

}  // namespace crosslink
