#pragma once
// One page of a folder listing read straight from the reply text. A page of 500 items is
// about a megabyte of JSON of which the listing uses a tenth: decoding all of it into a
// document costs most of a large listing's time. This reader checks every byte the way the
// full decoder does but keeps only the members a drive item is made from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skygate/engine/value_records.h"

namespace skygate::drive {

struct ListingPage {
    std::vector<CloudItem> items;          // parse_drive_item of each element of "value"
    std::optional<std::string> next_link;  // "@odata.nextLink" when it is text
};

// The page exactly as decoding the whole text with common::json::parse and reading its
// "value" and "@odata.nextLink" members would give it; nullopt when the text holds anything
// this reader leaves to that decoder (invalid JSON above all, whose error text only the
// decoder makes, but also a top level that is not an object, an element of "value" that is
// not an object, escapes in member names, deep nesting). The caller then decodes the text.
// `reuse`: the items of a page read before, whose memory the new page's items take over.
std::optional<ListingPage> read_listing_page(std::string_view text, std::string_view parent_path,
                                             std::vector<CloudItem> reuse = {});

// The next-page address of a page as a quick look finds it without reading the page: an
// "@odata.nextLink" text without escapes among the top-level members before "value", or as
// the last member. A guess only (nullopt: none found), for fetching the next page while this
// one is read; read_listing_page decides.
std::optional<std::string> next_link_hint(std::string_view text);

}  // namespace skygate::drive
