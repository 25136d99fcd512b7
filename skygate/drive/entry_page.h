#pragma once
// One page of a folder's entries (folder_entries) read straight from the reply text, as
// listing_page.h reads a page of the listing: every byte checked the way the full decoder
// checks it, only the members an entry is made from kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skygate/drive/drive_entry.h"

namespace skygate::drive {

struct EntryPage {
    std::vector<ItemEntry> entries;        // entry_of each element of "value"
    std::optional<std::string> next_link;  // "@odata.nextLink" when it is a text that is not empty
};

// The page exactly as decoding the whole text with common::json::parse and reading its
// "value" and "@odata.nextLink" members would give it; nullopt where the text holds anything
// this reader leaves to that decoder (invalid JSON above all, but also a top level that is
// not an object, an element of "value" that is not an object, escapes in member names, deep
// nesting). The caller then decodes the text.
// `reuse`: the entries of a page read before, whose memory the new page's entries take over.
std::optional<EntryPage> read_entry_page(std::string_view text, std::vector<ItemEntry> reuse = {});

}  // namespace skygate::drive
