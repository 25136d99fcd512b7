#pragma once
// list_folder: every child of one drive folder, all pages, sorted.
#include <stop_token>
#include <string>
#include <vector>

#include "common/result.h"
#include "skygate/drive/listing_pages.h"
#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

// The children, folders first then by name; or the failure's text (the transport's, or a
// refused next page's).
using FolderListing = common::Result<std::vector<CloudItem>>;

// The pages as ListingPages gives them, their items in listing order. A failing page drops
// what earlier pages gave; `stop` ends the listing (Kind::Cancelled, "İptal edildi.").
FolderListing list_folder(Engine& engine, const std::string& remote_path, std::stop_token stop = {});

}  // namespace skygate::drive
