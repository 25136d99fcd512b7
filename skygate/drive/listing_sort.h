#pragma once
// The order of a folder listing: folders first, then by name lower-cased with the Unicode
// default mapping, compared by code point; stable for equal keys.
#include <vector>

#include "skygate/engine/records.h"

namespace skygate::drive {

void sort_listing(std::vector<CloudItem>& items);

}  // namespace skygate::drive
