#include "skygate/drive/folder_listing.h"

#include <iterator>

#include "common/stop.h"

#include "skygate/drive/listing_pages.h"
#include "skygate/drive/listing_sort.h"

namespace skygate::drive {

FolderListing list_folder(Engine& engine, const std::string& remote_path, std::stop_token stop) {
    ListingPages pages(engine, remote_path, stop);
    std::vector<CloudItem> items;
    std::vector<ListingKeys> keys;  // page by page
    for (ListedPage page; pages.next(page);) {
        std::move(page.items.begin(), page.items.end(), std::back_inserter(items));
        keys.push_back(std::move(page.keys));
    }
    if (pages.failed()) return common::fail(common::failure_after(stop, pages.message()));
    std::vector<CloudItem> out;
    out.reserve(items.size());
    for (uint32_t i : listing_order(keys)) out.push_back(std::move(items[i]));
    return out;
}

}  // namespace skygate::drive
