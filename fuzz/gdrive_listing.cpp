// The Google Drive target's file listing reply: any body gives entries or an error, never a
// crash; every entry is a top-level path of its name.
#include <cstdlib>

#include "crosslink/bridge/gdrive/listing.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = crosslink::gdrive::read_file_list(fuzz::as_text(data, size));
    if (!entries) return 0;
    for (const auto& entry : *entries) {
        if (entry.path != "/" + entry.name) std::abort();
    }
    return 0;
}
