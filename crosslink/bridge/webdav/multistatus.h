#pragma once
// The entries of a WebDAV multistatus reply (RFC 4918) to a PROPFIND of Depth 1.
//
// Elements of namespace "DAV:" are matched whatever prefix the server used. The root's direct
// "response" children are taken in order and the first is skipped by position (normally the
// listed folder itself). Each other response gives one entry named after the last segment of
// its decoded "href" (a response without a name is skipped); folder, size and date come from
// the first "prop" below the response, whatever its "propstat" status. Entry paths are built
// from the requested folder and the name, never from the href.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::webdav {

// `folder`: the listed folder as listing_folder() forms it ("/" or "/a/b"). A body that is not
// well-formed XML, or a size too large to hold, is Malformed.
common::Result<std::vector<TargetEntry>> read_multistatus(std::string_view body, const std::string& folder);

// The entry name of an href (a path or a full address): percent-decoded, trailing "/"
// removed, the last segment ("." segments passed over). Empty for "/" or "".
std::string href_name(std::string_view href);

}  // namespace crosslink::webdav
