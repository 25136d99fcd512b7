#pragma once
// The HTML page that a GET of the drive root answers: the root folder's entries as plain text.
#include <cstdint>
#include <string>
#include <vector>

#include "crosslink/engine/drive_engine.h"

namespace crosslink::mount {

// `items` is the root listing, or empty when it failed.
std::string index_page(const std::vector<DriveItem>& items, std::uint16_t port);

}  // namespace crosslink::mount
