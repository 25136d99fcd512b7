#pragma once
// The order of a folder listing: folders first, then by name lower-cased with the Unicode
// default mapping, compared by code point; stable for equal keys.
#include <cstdint>
#include <string>
#include <vector>

#include "skygate/engine/records.h"

namespace skygate::drive {

// What an item is ordered by, made once per item (lower-casing is the costly part).
struct ListingKey {
    bool file = false;
    std::string lowered;
};

ListingKey listing_key(const CloudItem& item);

// The indices of `keys` in listing order: records are placed by it, never moved to sort them.
std::vector<uint32_t> listing_order(const std::vector<ListingKey>& keys);

void sort_listing(std::vector<CloudItem>& items);

}  // namespace skygate::drive
