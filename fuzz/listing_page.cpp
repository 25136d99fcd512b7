// A page of a folder listing read straight from the Graph reply (input: the reply, then after
// a NUL byte the listed folder's path), and the quick look for its next-page address. Whenever
// the fast reader takes a page, it must give exactly what decoding the whole reply and reading
// each item from the document gives.
#include <cstdlib>

#include "common/json/parse.h"
#include "fuzz/support/fuzz_input.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_page.h"

namespace {

bool same(const skygate::CloudItem& a, const skygate::CloudItem& b) {
    return a.id == b.id && a.name == b.name && a.path == b.path && a.is_folder == b.is_folder &&
           a.size == b.size && a.modified_str == b.modified_str && a.modified_ts == b.modified_ts &&
           a.category == b.category && a.mime_type == b.mime_type && a.download_url == b.download_url &&
           a.web_url == b.web_url && a.thumb_small_url == b.thumb_small_url &&
           a.thumb_large_url == b.thumb_large_url && a.width == b.width && a.height == b.height &&
           a.duration_ms == b.duration_ms && a.child_count == b.child_count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [body, parent] = fuzz::split_at_nul(fuzz::as_text(data, size));
    if (parent.empty()) parent = "/Documents";
    (void)skygate::drive::next_link_hint(body);  // a guess for fetching ahead; nothing to compare
    const auto page = skygate::drive::read_listing_page(body, parent);
    if (!page) return 0;

    // The page it took is valid JSON of the listing's shape.
    const auto doc = common::json::parse(body);
    if (!doc || !doc->is_object()) std::abort();
    const auto values = doc->find("value");
    const std::size_t count = values != doc->end() && values->is_array() ? values->size() : 0;
    if (page->items.size() != count) std::abort();
    for (std::size_t i = 0; i < count; ++i) {
        if (!same(page->items[i], skygate::drive::parse_drive_item((*values)[i], parent))) std::abort();
    }
    const auto next = doc->find("@odata.nextLink");
    const bool has_next = next != doc->end() && next->is_string();
    if (page->next_link.has_value() != has_next) std::abort();
    if (has_next && *page->next_link != next->get<std::string>()) std::abort();
    return 0;
}
