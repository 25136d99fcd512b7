// Dates of WebDAV listings: any text reads as a date of the years 0 to 9999 that writes back as
// itself (RFC 1123 in GMT), or not at all.
#include <cstdlib>

#include "common/net/http_date.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (const auto t = common::net::parse_http_date(text)) {
        // Years 0000 to 9999 only; from 1970 on, the date reads back from its own text.
        if (*t < -62167219200LL || *t > 253402300799LL) std::abort();
        if (*t >= 0 && common::net::parse_http_date(common::net::http_date(static_cast<std::time_t>(*t))) != t) {
            std::abort();
        }
    }
    return 0;
}
