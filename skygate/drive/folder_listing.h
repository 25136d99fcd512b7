#pragma once
// list_folder: every child of one drive folder, all pages, sorted.
#include <string>
#include <vector>

#include "skygate/engine/engine.h"
#include "skygate/engine/records.h"

namespace skygate::drive {

struct ListingResult {
    bool ok = false;
    std::vector<CloudItem> items;  // success: the children, folders first then by name
    std::string message;           // failure: the transport's text, or a refused next page
};

// Pages of 500 with thumbnails expanded, each next page from "@odata.nextLink". A next-page
// address is followed only when it resolves to the scheme, host and port of the engine's
// Graph root, and only once: an address met again ends the listing with a failure instead
// of looping. A failing page drops what earlier pages gave.
ListingResult list_folder(Engine& engine, const std::string& remote_path);

// The failure texts of a refused next-page address.
std::string foreign_next_page_message(const std::string& address);
std::string repeated_next_page_message(const std::string& address);

}  // namespace skygate::drive
