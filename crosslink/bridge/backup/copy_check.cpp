/*
 * Decides whether the destination already holds the source's version, combining newer_copy's
 * verdict with the copy-time kind.
 */
#include "crosslink/bridge/backup/copy_check.h"

namespace crosslink {

bool holds_version(const common::fs::FileVersion& source, const common::fs::FileVersion& destination, CopyTime time,
                   int64_t slack) {
    const common::fs::Newer newer = common::fs::newer_copy(source, destination, slack);
    if (newer == common::fs::Newer::neither) return true;
    // Only written-time copies that are newer and the same size count as held. For example, source
    // 5@1000 against copy 5@1500 holds.
    return time == CopyTime::written && newer == common::fs::Newer::second && source.size == destination.size;
}

}  // namespace crosslink
