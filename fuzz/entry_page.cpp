// A page of a folder's entries (folder_entries) read straight from the Graph reply. Whenever
// the fast reader takes a page, it must give exactly what decoding the whole reply and reading
// each entry from the document gives.
#include <cstdlib>

#include "common/json/parse.h"
#include "fuzz/support/fuzz_input.h"
#include "skygate/drive/drive_entry.h"
#include "skygate/drive/entry_page.h"

namespace {

bool same(const skygate::drive::ItemEntry& a, const skygate::drive::ItemEntry& b) {
    return a.id == b.id && a.name == b.name && a.is_folder == b.is_folder && a.size == b.size &&
           a.modified == b.modified && a.created == b.created && a.etag == b.etag && a.mime_type == b.mime_type &&
           a.download_url == b.download_url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);
    const auto page = skygate::drive::read_entry_page(body);
    if (!page) return 0;

    // The page it took is valid JSON of the listing's shape.
    const auto doc = common::json::parse(body);
    if (!doc || !doc->is_object()) std::abort();
    const auto values = doc->find("value");
    const std::size_t count = values != doc->end() && values->is_array() ? values->size() : 0;
    if (page->entries.size() != count) std::abort();
    for (std::size_t i = 0; i < count; ++i) {
        if (!same(page->entries[i], skygate::drive::entry_of((*values)[i]))) std::abort();
    }
    const auto next = doc->find("@odata.nextLink");
    const bool has_next = next != doc->end() && next->is_string() && !next->get<std::string>().empty();
    if (page->next_link.has_value() != has_next) std::abort();
    if (has_next && *page->next_link != next->get<std::string>()) std::abort();
    return 0;
}
