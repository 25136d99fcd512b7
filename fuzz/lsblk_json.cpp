// lsblk's JSON device tree: any text gives a list of disks (possibly empty), removable ones
// first.
#include <cstdlib>

#include "crosslink/bridge/disks/lsblk_devices.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto disks = crosslink::disks_from_lsblk(fuzz::as_text(data, size));
    for (std::size_t i = 1; i < disks.size(); ++i) {
        if (disks[i].is_removable && !disks[i - 1].is_removable) std::abort();
    }
    return 0;
}
