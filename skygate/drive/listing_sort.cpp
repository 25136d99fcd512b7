#include "skygate/drive/listing_sort.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "common/text/unicode.h"

namespace skygate::drive {

void sort_listing(std::vector<CloudItem>& items) {
    // Each key is made once: lower-casing is the costly part of a comparison.
    struct Key {
        bool file;
        std::string name;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(Key{!items[i].is_folder, common::text::lower(items[i].name), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.file != b.file) return !a.file;
        return common::text::codepoint_less(a.name, b.name);
    });
    std::vector<CloudItem> sorted;
    sorted.reserve(items.size());
    for (const Key& k : keys) sorted.push_back(std::move(items[k.index]));
    items = std::move(sorted);
}

}  // namespace skygate::drive
