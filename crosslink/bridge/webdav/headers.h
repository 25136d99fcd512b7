#pragma once
// The header set of every WebDAV request of a target: "Authorization" with HTTP Basic
// credentials built from the target's user name and secret (always sent, also when both are
// empty), then the caller's extra headers in their order. An extra header spelled exactly like
// one already present replaces its value in place.
#include <vector>

#include "common/http/message.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::webdav {

std::vector<common::http::Header> request_headers(const Target& target,
                                                  const std::vector<common::http::Header>& extra = {});

}  // namespace crosslink::webdav
