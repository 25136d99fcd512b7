#pragma once
// The multistatus document of a PROPFIND reply: one response element per item, with its
// reference, display name, resource type and content length, and nothing else.
#include <string>
#include <string_view>
#include <vector>

#include "crosslink/engine/drive_engine.h"

namespace crosslink::mount {

// Element text with "&", "<" and ">" written as references (quotes need none in text).
std::string xml_text(std::string_view text);

// One response element for `item` reported under the decoded path `href_path`.
std::string prop_element(const DriveItem& item, std::string_view href_path);

// The whole document around the given response elements.
std::string multistatus(const std::vector<std::string>& elements);

}  // namespace crosslink::mount
