#pragma once
// The drive path that a WebDAV request target names, used by every request operation.
#include <string>
#include <string_view>

namespace crosslink::mount {

struct DrivePath {
    std::string clean;   // "/" followed by the decoded path without its outer "/"s ("/" for the root)
    std::string parent;  // the folder holding the item, as text ("/" for a top-level item)
    std::string name;    // the item's name, the last segment ("" for the root)
};

// The request target (percent-encoded, query included) as a drive path: only the URL's path
// is kept (query, fragment and the last segment's parameters dropped; an absolute target or
// one beginning with "//" loses its host part), decoded as UTF-8 ("+" kept, bad bytes as
// U+FFFD), stripped of leading and trailing "/". The split into parent and name folds runs of
// "/" and drops "." segments; ".." is kept as it is and never resolved.
DrivePath drive_path(std::string_view target);

}  // namespace crosslink::mount
