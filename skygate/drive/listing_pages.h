#pragma once
// The pages of a folder listing, fetched and read ahead of their consumer: one thread fetches
// page after page over one connection, following each page's next-page address as a quick look
// finds it (next_link_hint), while reader threads read the pages already fetched. No more than
// a few page texts are held at once; once read, a text's memory serves a later page's text. The consumer takes the pages in
// order and checks each page's address as the page itself gives it: a next page fetched on a
// wrong guess (or none fetched) is dropped and the chain starts again from the right address,
// so the pages, their order and the failures are those of fetching one page after the other.
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "skygate/drive/listing_sort.h"
#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

// One page as the listing uses it: its items with their ordering keys.
struct ListedPage {
    std::vector<CloudItem> items;
    ListingKeys keys;
};

// Pages of 500 with thumbnails expanded, each next page from "@odata.nextLink". A next-page
// address is followed only when it resolves to the scheme, host and port of the engine's
// Graph root, and only once: an address met again ends the listing with a failure instead
// of looping. A failing page ends the listing with its failure; so does `stop` (the page being
// fetched fails with "İptal edildi.").
class ListingPages {
public:
    ListingPages(Engine& engine, std::string remote_path, std::stop_token stop = {});
    ~ListingPages();
    ListingPages(const ListingPages&) = delete;
    ListingPages& operator=(const ListingPages&) = delete;

    // The next page in order: true with `page` filled, false at the end or on a failure (then
    // failed() and message()). The items `page` held are taken back and filled again later. An exception of the fetch or the reading is rethrown here.
    // Blocks: call without the interpreter's lock.
    bool next(ListedPage& page);
    bool failed() const { return failed_; }
    const std::string& message() const { return message_; }

private:
    struct Chain;
    void start(std::string endpoint);
    bool fail(std::string message);

    Engine& engine_;
    std::string remote_path_;
    std::stop_token stop_;
    std::unordered_set<std::string> fetched_;  // the resolved addresses of the pages taken
    std::unique_ptr<Chain> chain_;
    bool ended_ = false;
    bool failed_ = false;
    std::string message_;
};

// The failure texts of a refused next-page address.
std::string foreign_next_page_message(const std::string& address);
std::string repeated_next_page_message(const std::string& address);

}  // namespace skygate::drive
