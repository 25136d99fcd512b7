// The FTP control connection's reading side: received bytes cut into lines (the same lines
// whatever pieces the bytes arrive in), lines gathered into replies, and the data port of
// passive-mode replies, the time of MDTM replies. The first input byte sets the size of the
// pieces.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "crosslink/bridge/ftp/protocol.h"
#include "fuzz/support/fuzz_input.h"

namespace {

constexpr std::size_t kMaxLine = 64;

struct Lines {
    std::vector<std::string> lines;
    bool too_long = false;
    bool operator==(const Lines&) const = default;
};

Lines cut(std::string_view bytes, std::size_t piece) {
    crosslink::ftp::LineSplitter splitter(kMaxLine);
    Lines out;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            splitter.feed(bytes.substr(at, piece));
            while (auto line = splitter.next()) out.lines.push_back(std::move(*line));
        }
        if (auto line = splitter.rest()) out.lines.push_back(std::move(*line));
    } catch (const std::length_error&) {
        out.too_long = true;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view bytes = fuzz::as_text(data + 1, size - 1);

    const Lines whole = cut(bytes, bytes.size() + 1);
    if (cut(bytes, piece) != whole) std::abort();

    crosslink::ftp::ReplyCollector collector;
    for (const std::string& line : whole.lines) {
        if (line.find_first_of("\r\n") != std::string::npos) std::abort();
        const auto reply = collector.take(line);
        if (!reply) continue;
        if (!reply->ends_with(line)) std::abort();
        if (const auto port = crosslink::ftp::passive_port(*reply); port && *port == 0) std::abort();
        if (const auto port = crosslink::ftp::extended_passive_port(*reply); port && *port == 0) std::abort();
        // A time of the years 0000 to 9999 in UTC.
        if (const auto t = crosslink::ftp::modification_time(*reply); t && (*t < -62167219200LL || *t > 253402300799LL))
            std::abort();
    }
    return 0;
}
