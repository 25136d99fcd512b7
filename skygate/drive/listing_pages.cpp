#include "skygate/drive/listing_pages.h"

#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_page.h"

namespace skygate::drive {

namespace {

// The ordering keys of the items read.
void add_keys(ListedPage& page) {
    std::size_t name_bytes = 0;
    for (const CloudItem& item : page.items) name_bytes += item.name.size();
    page.keys = {};
    page.keys.reserve(page.items.size(), name_bytes);  // lower case keeps most names' length
    for (const CloudItem& item : page.items) page.keys.add(item);
    page.keys.shrink_to_fit();  // kept until the listing's end
}

}  // namespace

bool ListingFormat::read_text(std::string_view text, std::string_view parent, ListedPage& page,
                              std::optional<std::string>& next) {
    std::optional<ListingPage> read = read_listing_page(text, parent, std::move(page.items));
    if (!read) return false;
    page.items = std::move(read->items);
    next = std::move(read->next_link);
    add_keys(page);
    return true;
}

// A page decoded into a document: its "value" elements and its "@odata.nextLink".
void ListingFormat::read_document(const nlohmann::ordered_json& doc, std::string_view parent, ListedPage& page,
                                  std::optional<std::string>& next) {
    page.items.clear();
    next.reset();
    if (doc.is_object()) {
        auto values = doc.find("value");
        if (values != doc.end() && values->is_array()) {
            for (const auto& v : *values) page.items.push_back(parse_drive_item(v, parent));
        }
        auto link = doc.find("@odata.nextLink");
        if (link != doc.end() && link->is_string()) next = link->get<std::string>();
    }
    add_keys(page);
}

template class PagesAhead<ListingFormat>;

}  // namespace skygate::drive
