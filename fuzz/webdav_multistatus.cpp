// The multistatus reply of a WebDAV target's PROPFIND (input: the body, then after a NUL
// byte the listed folder): every entry it gives lies directly in the listed folder, and the
// reply read as it arrives, in pieces, gives what it gives read whole.
#include <cstdlib>

#include "crosslink/bridge/webdav/multistatus.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [body, folder_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
    const std::string folder = folder_text.empty() ? "/remote/docs" : std::string(folder_text);
    const auto entries = crosslink::webdav::read_multistatus(body, folder);

    // The binding is captured through an init-capture: clang 14 cannot capture it directly.
    const auto in_pieces = [&, text = body]() -> common::Result<std::vector<crosslink::TargetEntry>> {
        crosslink::webdav::MultistatusReader reader(folder, std::size_t{512} << 20);
        for (std::size_t at = 0; at < text.size(); at += 7)
            if (auto fed = reader.feed(text.substr(at, 7)); !fed) return common::fail(fed.error());
        return reader.finish();
    };
    const auto pieces = in_pieces();
    if (entries.ok() != pieces.ok()) std::abort();
    if (!entries) return 0;
    if (pieces->size() != entries->size()) std::abort();
    const std::string prefix = (folder == "/" ? std::string() : folder) + "/";
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const auto& entry = (*entries)[i];
        if (entry.name.empty() || entry.path != prefix + entry.name || entry.size < 0) std::abort();
        const auto& other = (*pieces)[i];
        if (other.path != entry.path || other.size != entry.size || other.is_folder != entry.is_folder ||
            other.modified_str != entry.modified_str)
            std::abort();
    }
    (void)crosslink::webdav::href_name(body);
    return 0;
}
