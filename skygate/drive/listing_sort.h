#pragma once
// The order of a folder listing: folders first, then by name lower-cased with the Unicode
// default mapping, compared by code point; stable for equal keys.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skygate/engine/value_records.h"

namespace skygate::drive {

// What items are ordered by, for many items: each name lower-cased once (the costly part of a
// comparison), all of them kept in one text.
class ListingKeys {
public:
    void add(const CloudItem& item);  // longer than 4 GiB of names in all: std::length_error
    std::size_t size() const { return files_.size(); }

    // The indices of the items added, in listing order: records are placed by it, never moved
    // to sort them.
    std::vector<uint32_t> order() const;

private:
    friend std::vector<uint32_t> listing_order(std::span<const ListingKeys> pages);

    std::string_view name(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(names_).substr(begin, ends_[i] - begin);
    }

    std::string names_;           // the lower-cased names one after the other
    std::vector<uint32_t> ends_;  // where each name ends in names_
    std::vector<bool> files_;
};

// The listing order of items whose keys were taken page by page, as if all had been added to
// one ListingKeys in page order: the indices count the items of all pages one after the other.
// The pages' keys are never copied together.
std::vector<uint32_t> listing_order(std::span<const ListingKeys> pages);

void sort_listing(std::vector<CloudItem>& items);

}  // namespace skygate::drive
