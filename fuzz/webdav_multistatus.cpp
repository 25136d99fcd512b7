// The multistatus reply of a WebDAV target's PROPFIND (input: the body, then after a NUL
// byte the listed folder): every entry it gives lies directly in the listed folder.
#include <cstdlib>

#include "crosslink/bridge/webdav/multistatus.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [body, folder_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
    const std::string folder = folder_text.empty() ? "/remote/docs" : std::string(folder_text);
    const auto entries = crosslink::webdav::read_multistatus(body, folder);
    if (!entries) return 0;
    const std::string prefix = (folder == "/" ? std::string() : folder) + "/";
    for (const auto& entry : *entries) {
        if (entry.name.empty() || entry.path != prefix + entry.name || entry.size < 0) std::abort();
    }
    (void)crosslink::webdav::href_name(body);
    return 0;
}
