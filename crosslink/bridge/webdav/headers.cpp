#include "crosslink/bridge/webdav/headers.h"

#include <algorithm>

#include "common/text/base64.h"

namespace crosslink::webdav {

std::vector<common::http::Header> request_headers(const Target& target,
                                                  const std::vector<common::http::Header>& extra) {
    std::vector<common::http::Header> out;
    out.push_back({"Authorization", "Basic " + common::text::base64_encode(target.username + ":" + target.secret)});
    for (const auto& h : extra) {
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.name == h.name; });
        if (same != out.end()) same->value = h.value;
        else out.push_back(h);
    }
    return out;
}

}  // namespace crosslink::webdav
