#pragma once
// The pages of a folder listing (list_folder), fetched and read ahead of their consumer by
// PagesAhead: pages of 500 with thumbnails expanded, each page's items read straight into
// their records' fields, with the keys that order them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "skygate/drive/listing_sort.h"
#include "skygate/drive/pages_ahead.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

// One page as the listing uses it: its items with their ordering keys.
struct ListedPage {
    std::vector<CloudItem> items;
    ListingKeys keys;
};

struct ListingFormat {
    using Page = ListedPage;
    static constexpr std::string_view kQuery = "$top=500&$expand=thumbnails";
    // The items' memory is reused; the keys are made anew.
    static bool read_text(std::string_view text, std::string_view parent, ListedPage& page,
                          std::optional<std::string>& next);
    static void read_document(const nlohmann::ordered_json& doc, std::string_view parent, ListedPage& page,
                              std::optional<std::string>& next);
};

extern template class PagesAhead<ListingFormat>;
using ListingPages = PagesAhead<ListingFormat>;

}  // namespace skygate::drive
