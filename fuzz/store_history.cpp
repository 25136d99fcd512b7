// The transfer history file: loading keeps all the entries or none, and an append puts its
// entry in front of what loaded (a damaged file set aside first), keeping the newest 250.
#include <algorithm>
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "skygate/drive/history.h"

namespace {

bool same(const skygate::TransferRecord& a, const skygate::TransferRecord& b) {
    return a.timestamp == b.timestamp && a.direction == b.direction && a.filename == b.filename &&
           a.size_str == b.size_str && a.status == b.status && a.detail == b.detail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skygate::drive;
    const std::string path = fuzz::scratch_file("transfer_history.json", fuzz::as_text(data, size));
    const auto before = load_transfer_history(path);
    if (before.size() > kHistoryLimit * 1000) std::abort();  // the reader never invents entries

    append_transfer_history(path, "upload", "a.txt", "1 B", "ok", "");
    const auto after = load_transfer_history(path);
    const std::size_t kept = std::min(before.size(), kHistoryLimit - 1);
    if (after.size() != kept + 1 || after[0].filename != "a.txt") std::abort();
    for (std::size_t i = 0; i < kept; ++i) {
        if (!same(after[i + 1], before[i])) std::abort();
    }
    return 0;
}
