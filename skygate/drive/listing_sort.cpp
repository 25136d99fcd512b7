#include "skygate/drive/listing_sort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/text/unicode.h"

namespace skygate::drive {

ListingKey listing_key(const CloudItem& item) { return ListingKey{!item.is_folder, common::text::lower(item.name)}; }

std::vector<uint32_t> listing_order(const std::vector<ListingKey>& keys) {
    // The first eight bytes of each name as one number decide most comparisons without a look
    // at the names themselves (byte order of UTF-8 is code point order).
    struct Entry {
        uint64_t head;
        uint32_t index;
        bool file;
    };
    std::vector<Entry> entries(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& name = keys[i].lowered;
        unsigned char bytes[8] = {};
        std::memcpy(bytes, name.data(), std::min<std::size_t>(8, name.size()));
        uint64_t head = 0;
        for (unsigned char b : bytes) head = (head << 8) | b;
        entries[i] = Entry{head, static_cast<uint32_t>(i), keys[i].file};
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.file != b.file) return !a.file;
        if (a.head != b.head) return a.head < b.head;
        return common::text::codepoint_less(keys[a.index].lowered, keys[b.index].lowered);
    });
    std::vector<uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
}

void sort_listing(std::vector<CloudItem>& items) {
    std::vector<ListingKey> keys;
    keys.reserve(items.size());
    for (const CloudItem& item : items) keys.push_back(listing_key(item));
    std::vector<CloudItem> sorted;
    sorted.reserve(items.size());
    for (uint32_t i : listing_order(keys)) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace skygate::drive
