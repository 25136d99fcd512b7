#pragma once
// HTML escaping as the interpreter's html.escape() does it.
#include <string>
#include <string_view>

namespace common::text {

// & < > always; with `quote` also " and ' (as &quot; and &#x27;).
std::string html_escape(std::string_view text, bool quote = true);

}  // namespace common::text
