#pragma once
// The error text of a failed HTTP status as the target clients report it:
// "HTTP Error 404: Not Found".
#include <string>

namespace crosslink {

std::string http_status_text(long status);

}  // namespace crosslink
