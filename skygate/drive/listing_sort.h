#pragma once
// The order of a folder listing: folders first, then by name lower-cased with the Unicode
// default mapping, compared by code point; stable for equal keys.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skygate/engine/value_records.h"

namespace skygate::drive {

// What items are ordered by, for many items: each name lower-cased once (the costly part of a
// comparison), all of them kept in one text.
class ListingKeys {
public:
    void add(const CloudItem& item);  // longer than 4 GiB of names in all: std::length_error
    // Room for `items` more names of about `name_bytes` bytes in all, made at once.
    void reserve(std::size_t items, std::size_t name_bytes);
    // Gives back the room kept for more names: for keys that are kept once complete.
    void shrink_to_fit();
    std::size_t size() const { return files_.size(); }
    std::string_view name(std::size_t i) const {  // lower-cased
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(names_).substr(begin, ends_[i] - begin);
    }
    bool is_file(std::size_t i) const { return files_[i]; }

    // The indices of the items added, in listing order: records are placed by it, never moved
    // to sort them.
    std::vector<uint32_t> order() const;

private:
    std::string names_;           // the lower-cased names one after the other
    std::vector<uint32_t> ends_;  // where each name ends in names_
    std::vector<bool> files_;
};

// The listing order of items whose keys were taken page by page, as if all had been added to
// one ListingKeys in page order: the indices count the items of all pages one after the other.
// The pages' keys are never copied together.
std::vector<uint32_t> listing_order(std::span<const ListingKeys> pages);

// The same order, built while the pages still come: each page's keys are sorted on a thread of
// the object's own as they are added, and the sorted pages merged as they pile up (two of
// equally many pages at a time), so that finish() is left with a merge of a few runs.
// add() and finish() are for one thread; finish() blocks (call it without the interpreter's
// lock). Destroying the object without finish() stops its thread and waits for it: at most
// the merge under way, never for pages not yet taken in.
class ListingOrder {
public:
    ListingOrder();
    ~ListingOrder();
    ListingOrder(const ListingOrder&) = delete;
    ListingOrder& operator=(const ListingOrder&) = delete;

    // The next page's keys, in page order. Returns at once.
    void add(ListingKeys page);
    // The indices of all pages' items (counted one page after the other), in listing order:
    // what listing_order() gives for the same pages. Called once, after the last add(). Throws
    // what the thread met: std::length_error beyond 4 billion items or 2 billion pages,
    // std::bad_alloc.
    std::vector<uint32_t> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

void sort_listing(std::vector<CloudItem>& items);

}  // namespace skygate::drive
