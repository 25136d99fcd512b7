#pragma once
// list_folder: every child of one drive folder, all pages, sorted.
#include <string>
#include <vector>

#include "skygate/drive/listing_pages.h"
#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

struct ListingResult {
    bool ok = false;
    std::vector<CloudItem> items;  // success: the children, folders first then by name
    std::string message;           // failure: the transport's text, or a refused next page
};

// The pages as ListingPages gives them, their items in listing order. A failing page drops
// what earlier pages gave.
ListingResult list_folder(Engine& engine, const std::string& remote_path);

}  // namespace skygate::drive
