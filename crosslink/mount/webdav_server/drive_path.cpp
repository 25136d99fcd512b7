#include "crosslink/mount/webdav_server/drive_path.h"

#include <vector>

#include "common/text/url.h"

namespace crosslink::mount {

namespace {

std::string url_path(std::string_view target) {
    std::string path = common::url::split(target).path;
    // Parameters of the last segment (from ";" on) are not part of the path.
    const std::size_t last = path.rfind('/');
    const std::size_t semi = path.find(';', last == std::string::npos ? 0 : last);
    if (semi != std::string::npos) path.erase(semi);
    return path;
}

}  // namespace

DrivePath drive_path(std::string_view target) {
    const std::string decoded = common::url::unquote(url_path(target));
    const std::size_t first = decoded.find_first_not_of('/');
    DrivePath out;
    if (first == std::string::npos) {
        out.clean = "/";
        out.parent = "/";
        return out;
    }
    const std::size_t last = decoded.find_last_not_of('/');
    out.clean = "/" + decoded.substr(first, last - first + 1);

    std::vector<std::string_view> segments;
    std::string_view rest(out.clean);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        if (!seg.empty() && seg != ".") segments.push_back(seg);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (segments.empty()) {
        out.parent = "/";
        return out;
    }
    out.name = std::string(segments.back());
    segments.pop_back();
    out.parent = "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out.parent += "/";
        out.parent += segments[i];
    }
    return out;
}

}  // namespace crosslink::mount
