#pragma once
// What a target listing read from a server may hold and how long it may take. A server that
// sends without end, or drips its reply byte by byte, ends the listing with a message of its
// own instead of filling the memory or holding its caller for ever. The bounds leave room for
// folders of millions of entries: a million entries hold about 200 MB here and their reply
// takes about 1 GB on the wire.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crosslink/bridge/targets/target.h"

namespace crosslink {

struct ListingLimits {
    // The entries read so far: their records and texts (held_bytes).
    std::size_t max_held = std::size_t{512} << 20;
    // The reply as it came over the wire (multistatus text, listing lines).
    std::uint64_t max_reply = std::uint64_t{4} << 30;
    // The whole listing, from connecting to the reply's last byte.
    std::chrono::milliseconds deadline = std::chrono::minutes(10);
};

// What one entry takes in memory: its record and the texts its strings keep apart from it.
std::size_t held_bytes(const TargetEntry& entry);

// The messages of a listing stopped by a bound (Turkish, shown to the user).
std::string held_limit_message(const ListingLimits& limits);
std::string reply_limit_message(const ListingLimits& limits);
std::string deadline_message(const ListingLimits& limits);

}  // namespace crosslink
