#include "skygate/drive/listing_sort.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/text/unicode.h"

namespace skygate::drive {

namespace {

uint32_t name_end(std::size_t end) {
    if (end > UINT32_MAX) throw std::length_error("listing names beyond 4 GiB");
    return static_cast<uint32_t>(end);
}

}  // namespace

void ListingKeys::add(const CloudItem& item) {
    names_ += common::text::lower(item.name);
    ends_.push_back(name_end(names_.size()));
    files_.push_back(!item.is_folder);
}

std::vector<uint32_t> ListingKeys::order() const { return listing_order(std::span(this, 1)); }

std::vector<uint32_t> listing_order(std::span<const ListingKeys> pages) {
    // The first eight bytes of each name as one number decide most comparisons without a look
    // at the names themselves (byte order of UTF-8 is code point order); the place in the
    // listing decides between equal names, so a plain sort keeps their order and needs no
    // room of its own.
    struct Entry {
        uint64_t head;
        uint32_t index;     // in all pages
        uint32_t page : 31;
        uint32_t file : 1;
    };
    std::vector<std::size_t> starts;  // where each page's items begin in all pages
    std::size_t total = 0;
    for (const ListingKeys& keys : pages) {
        starts.push_back(total);
        total += keys.size();
    }
    if (total > UINT32_MAX) throw std::length_error("more than 4 billion listed items");
    if (pages.size() > (std::size_t{1} << 31)) throw std::length_error("more than 2 billion listing pages");
    auto name = [&](const Entry& e) { return pages[e.page].name(e.index - starts[e.page]); };
    std::vector<Entry> entries;
    entries.reserve(total);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const ListingKeys& keys = pages[p];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string_view n = keys.name(i);
            unsigned char bytes[8] = {};
            std::memcpy(bytes, n.data(), std::min<std::size_t>(8, n.size()));
            uint64_t head = 0;
            for (unsigned char b : bytes) head = (head << 8) | b;
            entries.push_back(Entry{head, static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(p),
                                    keys.files_[i] ? 1u : 0u});
        }
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.file != b.file) return !a.file;
        if (a.head != b.head) return a.head < b.head;
        const std::string_view na = name(a);
        const std::string_view nb = name(b);
        if (na != nb) return common::text::codepoint_less(na, nb);
        return a.index < b.index;
    });
    std::vector<uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
}

void sort_listing(std::vector<CloudItem>& items) {
    ListingKeys keys;
    for (const CloudItem& item : items) keys.add(item);
    std::vector<CloudItem> sorted;
    sorted.reserve(items.size());
    for (uint32_t i : keys.order()) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace skygate::drive
