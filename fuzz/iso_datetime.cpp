// The date grammar of drive items: any text either reads as a valid date and time or not at
// all, and turning it into a timestamp never fails.
#include <cmath>
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "skygate/drive/iso_datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skygate::drive;
    const std::string_view text = fuzz::as_text(data, size);
    if (const auto dt = parse_iso_datetime(text)) {
        const bool in_range = dt->year >= 1 && dt->year <= 9999 && dt->month >= 1 && dt->month <= 12 &&
                              dt->day >= 1 && dt->day <= 31 && dt->hour >= 0 && dt->hour <= 23 &&
                              dt->minute >= 0 && dt->minute <= 59 && dt->second >= 0 && dt->second <= 59 &&
                              dt->microsecond >= 0 && dt->microsecond <= 999'999;
        if (!in_range) std::abort();
        if (dt->offset_us && std::llabs(*dt->offset_us) >= 86'400'000'000LL) std::abort();
        if (const auto ts = timestamp_of(*dt); ts && !std::isfinite(*ts)) std::abort();
    }
    if (!std::isfinite(modified_timestamp(text))) std::abort();
    return 0;
}
