#include "skygate/drive/listing_sort.h"

#include <cxxabi.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/text/unicode.h"

namespace skygate::drive {

namespace {

uint32_t name_end(std::size_t end) {
    if (end > UINT32_MAX) throw std::length_error("listing names beyond 4 GiB");
    return static_cast<uint32_t>(end);
}

// One item to order. The first eight bytes of its name as one number decide most comparisons
// without a look at the names themselves (byte order of UTF-8 is code point order); the place
// in the listing decides between equal names, so every two entries compare unequal and any
// sort or merge of them gives the one order.
struct Entry {
    uint64_t head;
    uint32_t index;  // in all pages
    uint32_t page : 31;
    uint32_t file : 1;
};

// The limits of the entries' fields: a page's items, counted from `start`, as page number `page`.
void check_room(std::size_t page, std::size_t start, std::size_t items) {
    if (page >= (std::size_t{1} << 31)) throw std::length_error("more than 2 billion listing pages");
    if (start + items > UINT32_MAX) throw std::length_error("more than 4 billion listed items");
}

void append_entries(std::vector<Entry>& out, const ListingKeys& keys, std::size_t start, std::size_t page) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view n = keys.name(i);
        unsigned char bytes[8] = {};
        std::memcpy(bytes, n.data(), std::min<std::size_t>(8, n.size()));
        uint64_t head = 0;
        for (unsigned char b : bytes) head = (head << 8) | b;
        out.push_back(Entry{head, static_cast<uint32_t>(start + i), static_cast<uint32_t>(page),
                            keys.is_file(i) ? 1u : 0u});
    }
}

// Listing order of entries of `pages`, whose items begin at `starts` in all pages.
class EntryLess {
public:
    EntryLess(std::span<const ListingKeys> pages, std::span<const std::size_t> starts)
        : pages_(pages), starts_(starts) {}

    bool operator()(const Entry& a, const Entry& b) const {
        if (a.file != b.file) return !a.file;
        if (a.head != b.head) return a.head < b.head;
        const std::string_view na = name(a);
        const std::string_view nb = name(b);
        if (na != nb) return common::text::codepoint_less(na, nb);
        return a.index < b.index;
    }

private:
    std::string_view name(const Entry& e) const { return pages_[e.page].name(e.index - starts_[e.page]); }

    std::span<const ListingKeys> pages_;
    std::span<const std::size_t> starts_;
};

}  // namespace

void ListingKeys::add(const CloudItem& item) {
    names_ += common::text::lower(item.name);
    ends_.push_back(name_end(names_.size()));
    files_.push_back(!item.is_folder);
}

void ListingKeys::reserve(std::size_t items, std::size_t name_bytes) {
    names_.reserve(names_.size() + name_bytes);
    ends_.reserve(ends_.size() + items);
    files_.reserve(files_.size() + items);
}

void ListingKeys::shrink_to_fit() {
    names_.shrink_to_fit();
    ends_.shrink_to_fit();
    files_.shrink_to_fit();
}

std::vector<uint32_t> ListingKeys::order() const { return listing_order(std::span(this, 1)); }

std::vector<uint32_t> listing_order(std::span<const ListingKeys> pages) {
    std::vector<std::size_t> starts;  // where each page's items begin in all pages
    std::size_t total = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        check_room(p, total, pages[p].size());
        starts.push_back(total);
        total += pages[p].size();
    }
    std::vector<Entry> entries;
    entries.reserve(total);
    for (std::size_t p = 0; p < pages.size(); ++p) append_entries(entries, pages[p], starts[p], p);
    std::sort(entries.begin(), entries.end(), EntryLess(pages, starts));
    std::vector<uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
}

namespace {

// Sorted runs are kept in blocks of one size: the blocks a merge has read are the ones it and
// the next merges write, so merging leaves no freed memory behind that later, longer runs
// could not use.
constexpr std::size_t kBlock = 1024;  // entries: 16 KiB
using Block = std::unique_ptr<Entry[]>;

class BlockPool {
public:
    Block take() {
        if (free_.empty()) return std::make_unique_for_overwrite<Entry[]>(kBlock);
        Block b = std::move(free_.back());
        free_.pop_back();
        return b;
    }
    void give(Block b) { free_.push_back(std::move(b)); }
    void clear() { std::vector<Block>().swap(free_); }

private:
    std::vector<Block> free_;
};

// The entries of consecutive pages, sorted.
struct Run {
    std::vector<Block> blocks;  // all full but the last
    std::size_t size = 0;
    std::size_t pages = 0;
};

// Reads a run from its start, giving each block back to the pool once read.
class RunReader {
public:
    RunReader(Run& run, BlockPool& pool) : run_(&run), pool_(&pool) { load(); }
    bool done() const { return at_ == end_; }
    const Entry& front() const { return *at_; }
    void pop() {
        if (++at_ != end_) return;
        pool_->give(std::move(run_->blocks[block_++]));
        load();
    }

private:
    void load() {
        if (block_ == run_->blocks.size()) {
            at_ = end_ = nullptr;
            return;
        }
        at_ = run_->blocks[block_].get();
        end_ = at_ + std::min(kBlock, run_->size - block_ * kBlock);
    }

    Run* run_;
    BlockPool* pool_;
    std::size_t block_ = 0;
    const Entry* at_ = nullptr;
    const Entry* end_ = nullptr;
};

class RunWriter {
public:
    RunWriter(Run& run, BlockPool& pool) : run_(&run), pool_(&pool) {}
    void push(const Entry& e) {
        if (at_ == end_) {
            run_->blocks.push_back(pool_->take());
            at_ = run_->blocks.back().get();
            end_ = at_ + kBlock;
        }
        *at_++ = e;
        ++run_->size;
    }

private:
    Run* run_;
    BlockPool* pool_;
    Entry* at_ = nullptr;
    Entry* end_ = nullptr;
};

// Merges two runs, `older` of the earlier pages, handing their entries to `out` in order; the
// runs' blocks go back to the pool as they are read.
template <class Out>
void merge(Run& older, Run& newer, BlockPool& pool, const EntryLess& less, Out&& out) {
    RunReader a(older, pool);
    RunReader b(newer, pool);
    while (!a.done() && !b.done()) {
        RunReader& first = less(b.front(), a.front()) ? b : a;
        out(first.front());
        first.pop();
    }
    for (; !a.done(); a.pop()) out(a.front());
    for (; !b.done(); b.pop()) out(b.front());
}

}  // namespace

struct ListingOrder::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ListingKeys> incoming;  // added, not yet taken in
    bool finishing = false;            // no more pages come
    bool stopping = false;             // the object goes away unfinished
    bool ended = false;                // the thread is done (or failed): later pages are dropped

    // The thread's own until it is joined.
    std::vector<ListingKeys> pages;
    std::vector<std::size_t> starts;  // where each page's items begin in all pages
    std::size_t total = 0;
    std::vector<Run> runs;  // oldest first; each holds fewer pages than the one before
    BlockPool pool;
    std::vector<Entry> page_entries;  // one page's, while it is sorted
    std::exception_ptr error;

    std::thread worker;  // last: starts once the rest is built

    State() : worker([this] { work(); }) {}

    void work() {
        try {
            while (true) {
                ListingKeys keys;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stopping || finishing || !incoming.empty(); });
                    if (stopping || incoming.empty()) break;
                    keys = std::move(incoming.front());
                    incoming.pop_front();
                }
                take_in(std::move(keys));
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        ended = true;
        incoming.clear();
    }

    // Sorts a page as a run of its own, then merges the two newest runs while they hold
    // equally many pages: every entry is merged about log2(pages) times in all, most of it
    // while later pages are still coming, and no more runs are left than the page count has
    // one-bits.
    void take_in(ListingKeys keys) {
        check_room(pages.size(), total, keys.size());
        page_entries.clear();
        append_entries(page_entries, keys, total, pages.size());
        starts.push_back(total);
        total += keys.size();
        pages.push_back(std::move(keys));
        const EntryLess less(pages, starts);
        std::sort(page_entries.begin(), page_entries.end(), less);
        Run run;
        run.pages = 1;
        RunWriter write(run, pool);
        for (const Entry& e : page_entries) write.push(e);
        runs.push_back(std::move(run));
        while (runs.size() >= 2 && runs[runs.size() - 2].pages == runs.back().pages) merge_newest(less);
    }

    void merge_newest(const EntryLess& less) {
        Run merged;
        merged.pages = runs[runs.size() - 2].pages + runs.back().pages;
        RunWriter out(merged, pool);
        merge(runs[runs.size() - 2], runs.back(), pool, less, [&](const Entry& e) { out.push(e); });
        runs.pop_back();
        runs.back() = std::move(merged);
    }

    // The runs left merged into the items' indices: the smaller ones first, each entry of
    // them once more, then the last two straight into the indices.
    std::vector<uint32_t> merge_all() {
        const EntryLess less(pages, starts);
        while (runs.size() > 2) merge_newest(less);
        while (runs.size() < 2) runs.emplace_back();
        std::vector<uint32_t> order;
        order.reserve(total);
        merge(runs[0], runs[1], pool, less, [&](const Entry& e) { order.push_back(e.index); });
        return order;
    }
};

ListingOrder::ListingOrder() : state_(std::make_unique<State>()) {}

ListingOrder::~ListingOrder() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (state_->worker.joinable()) state_->worker.join();
}

void ListingOrder::add(ListingKeys page) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ended) return;  // failed: finish() says so
        state_->incoming.push_back(std::move(page));
    }
    state_->changed.notify_all();
}

std::vector<uint32_t> ListingOrder::finish() {
    {
        std::lock_guard lock(state_->mutex);
        state_->finishing = true;
    }
    state_->changed.notify_all();
    if (state_->worker.joinable()) state_->worker.join();
    if (state_->error) std::rethrow_exception(state_->error);
    std::vector<uint32_t> order = state_->merge_all();
    std::vector<Run>().swap(state_->runs);
    state_->pool.clear();
    state_->pages = {};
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
