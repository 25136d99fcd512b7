/*
 * Joins the status in decimal with common::net's reason phrase; the long status is narrowed to int
 * for that lookup.
 */
#include "crosslink/bridge/targets/http_status.h"

#include "common/net/status_text.h"
#include "common/text/numbers.h"

namespace crosslink {

std::string http_status_text(long status) {
    return "HTTP Error " + common::text::decimal(status) + ": " +
           std::string(common::net::reason_phrase(static_cast<int>(status)));
}

}  // namespace crosslink
