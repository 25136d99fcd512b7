// Unix long listings ("ls -la" over SSH, LIST over FTP; input: the listing, then after a NUL
// byte the listed folder), read line by line as each client cuts its output into lines.
#include <cstdlib>

#include "crosslink/bridge/ftp/listing_line.h"
#include "crosslink/bridge/ftp/protocol.h"
#include "crosslink/bridge/ssh/ssh_command.h"
#include "fuzz/support/fuzz_input.h"

namespace {

void check(const crosslink::TargetEntry& entry) {
    if (entry.name.empty() || entry.name == "." || entry.name == ".." || entry.size < 0) std::abort();
    if (entry.path.size() <= entry.name.size() || !entry.path.ends_with("/" + entry.name)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [listing, folder] = fuzz::split_at_nul(fuzz::as_text(data, size));
    if (folder.empty()) folder = "/pub";

    for (const auto& entry : crosslink::ssh::entries_of(listing, folder)) check(entry);

    crosslink::ftp::LineSplitter lines(8192);
    lines.feed(listing);
    try {
        while (auto line = lines.next()) {
            if (auto entry = crosslink::listing::parse_line(*line, folder)) check(*entry);
        }
        if (auto line = lines.rest()) {
            if (auto entry = crosslink::listing::parse_line(*line, folder)) check(*entry);
        }
    } catch (const std::length_error&) {
        // a line longer than the client takes
    }
    return 0;
}
