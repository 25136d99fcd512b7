/*
 * Measures what listed entries hold in memory and words the Turkish messages of a listing that
 * passed a bound, each naming the bound from the limits it is given.
 */
#include "crosslink/bridge/targets/listing_limits.h"

#include "common/text/numbers.h"

namespace crosslink {

namespace {

// A string whose capacity exceeds an empty one's has left its inline buffer and holds capacity
// plus a terminator byte elsewhere.
std::size_t apart(const std::string& s) {
    // Short texts live inside the string itself.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

std::string mib(std::uint64_t bytes) { return common::text::decimal(static_cast<std::int64_t>(bytes >> 20)) + " MiB"; }

}  // namespace

std::size_t held_bytes(const TargetEntry& e) {
    return sizeof(TargetEntry) + apart(e.name) + apart(e.path) + apart(e.modified_str) + apart(e.extra_id);
}

std::string held_limit_message(const ListingLimits& limits) {
    return "Liste çok büyük: sunucunun gönderdiği girişler " + mib(limits.max_held) + " sınırını aştı.";
}

std::string reply_limit_message(const ListingLimits& limits) {
    return "Liste çok büyük: sunucunun yanıtı " + mib(limits.max_reply) + " sınırını aştı.";
}

std::string deadline_message(const ListingLimits& limits) {
    const auto ms = limits.deadline.count();
    // 600000 ms reads "600 saniyede", while 1500 ms reads "1500 milisaniyede".
    const std::string span = ms % 1000 == 0 ? common::text::decimal(ms / 1000) + " saniyede"
                                            : common::text::decimal(ms) + " milisaniyede";
    return "Liste " + span + " tamamlanmadı: sunucu yanıtını bitirmedi.";
}

}  // namespace crosslink
