#include "common/python/object_arenas.h"

#include <Python.h>
#include <sys/mman.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace common::py {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Arenas are carved from regions of this size, reserved (not committed) at once.
constexpr std::size_t kRegion = std::size_t{64} << 20;
// How far ahead of the interpreter's use ArenasAhead keeps arena space committed, and by how
// many threads side by side, each a huge page at a time: a first touch of memory can cost a
// virtual machine's host far more than the kernel's clearing of it, and several such touches
// go on at once.
constexpr std::size_t kAhead = kHugePage;
constexpr int kCommitters = 2;

struct Regions {
    // Arenas are taken and given back under the GIL; the lock orders that against the thread
    // that commits space ahead.
    std::mutex mutex;
    std::condition_variable moved;  // `next` moved on, or the committing thread should stop
    PyObjectArenaAllocator before{};  // the allocator this one replaced
    char* next = nullptr;             // the unused part of the current region
    std::size_t left = 0;
    char* committed = nullptr;        // in the current region, space before this is committed (or being so)
    char* spare = nullptr;            // a region mapped for later, its first `spare_committed` bytes committed
    std::size_t spare_committed = 0;
    int ahead = 0;                    // live ArenasAhead objects
    bool can_commit = true;           // false once the kernel refused to commit space ahead
    // Space being committed without the lock, and arenas given back meanwhile that lie in it:
    // those are unmapped once the commit is done, so that no one else's mapping can take
    // their place while it runs.
    struct Span {
        char* begin;
        std::size_t length;
        bool overlaps(const char* p, std::size_t n) const { return p < begin + length && begin < p + n; }
    };
    std::vector<Span> committing;
    std::vector<Span> unmap_later;
    // The regions with arenas still out, as address ranges: an arena given back is unmapped
    // here when it lies in one of them, else returned to the allocator it came from. A region
    // is forgotten once all its arenas are back, so its addresses may serve anyone again.
    struct Range {
        std::uintptr_t begin, end;
        std::size_t out;  // bytes of arenas not given back
    };
    Range ranges[64]{};
    std::size_t count = 0;
    std::size_t current = SIZE_MAX;  // the range `next` lies in
};

// Never destroyed: at the process's exit a thread of ours may still wait on its condition
// (one that made many objects when the interpreter stopped it), and the interpreter gives
// arenas back until the very end.
Regions& regions() {
    static Regions* r = new Regions;
    return *r;
}

void forget(Regions& r, std::size_t i) {
    r.ranges[i] = r.ranges[--r.count];
    if (r.current == r.count) r.current = i;
}

// A region of kRegion bytes aligned to a huge page, advised for huge pages; null on failure.
char* map_region() {
    const std::size_t span = kRegion + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Aligned to a huge page, the slack on both sides given back.
    const auto raw = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (raw + kHugePage - 1) & ~(kHugePage - 1);
    if (begin > raw) munmap(p, begin - raw);
    const std::uintptr_t tail = raw + span - (begin + kRegion);
    if (tail > 0) munmap(reinterpret_cast<void*>(begin + kRegion), tail);
    madvise(reinterpret_cast<void*>(begin), kRegion, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(begin);
}

// Unmaps space no longer ours, or leaves it to the commit running over it. Lock held.
void unmap(Regions& r, char* p, std::size_t n) {
    for (const Regions::Span& c : r.committing) {
        if (c.overlaps(p, n)) {
            r.unmap_later.push_back({p, n});
            return;
        }
    }
    munmap(p, n);
}

// Makes the spare region (or a new one) the current one. Called with the lock held.
bool next_region(Regions& r) {
    if (r.count == std::size(r.ranges)) return false;
    char* region = r.spare;
    std::size_t committed = r.spare_committed;
    if (region == nullptr) {
        region = map_region();
        committed = 0;
        if (region == nullptr) return false;
    }
    r.spare = nullptr;
    r.spare_committed = 0;
    // The rest of the region before is no arena's: given back, the region ends where its
    // last arena ends.
    if (r.current != SIZE_MAX) {
        Regions::Range& old = r.ranges[r.current];
        if (r.left > 0) unmap(r, r.next, r.left);
        old.end -= r.left;
        if (old.out == 0) forget(r, r.current);
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(region);
    r.current = r.count;
    r.ranges[r.count++] = {begin, begin + kRegion, 0};
    r.next = region;
    r.left = kRegion;
    r.committed = region + committed;
    return true;
}

void* take_arena(void*, std::size_t size) {
    Regions& r = regions();
    {
        std::lock_guard lock(r.mutex);
        if (size <= kRegion && (r.left >= size || next_region(r))) {
            void* arena = r.next;
            r.next += size;
            r.left -= size;
            r.ranges[r.current].out += size;
            if (r.committed < r.next) r.committed = r.next;
            if (r.ahead > 0) r.moved.notify_all();
            return arena;
        }
    }
    return r.before.alloc(r.before.ctx, size);
}

void give_back_arena(void*, void* ptr, std::size_t size) {
    Regions& r = regions();
    {
        std::lock_guard lock(r.mutex);
        const auto at = reinterpret_cast<std::uintptr_t>(ptr);
        for (std::size_t i = 0; i < r.count; ++i) {
            Regions::Range& range = r.ranges[i];
            if (at >= range.begin && at < range.end) {
                unmap(r, static_cast<char*>(ptr), size);
                range.out -= size;
                if (range.out == 0 && i != r.current) forget(r, i);
                return;
            }
        }
    }
    r.before.free(r.before.ctx, ptr, size);
}

// Commits one step (a huge page at most) of the space ahead of `next` that no one has taken
// on yet, the lock released meanwhile; false when nothing is missing. Called with the lock.
bool commit_step(Regions& r, std::unique_lock<std::mutex>& lock) {
    if (!r.can_commit || r.current == SIZE_MAX) return false;
    char* const region_end = r.next + r.left;
    char* const want = r.next + kAhead;
    char* from = nullptr;
    std::size_t length = 0;
    if (r.committed < region_end && r.committed < want) {
        from = r.committed;
        length = std::min(static_cast<std::size_t>(std::min(want, region_end) - from), kHugePage);
        r.committed = from + length;
    } else if (want > region_end && r.spare_committed < static_cast<std::size_t>(want - region_end)) {
        if (r.spare == nullptr && (r.spare = map_region()) == nullptr) return false;
        from = r.spare + r.spare_committed;
        length = std::min(static_cast<std::size_t>(want - region_end) - r.spare_committed, kHugePage);
        r.spare_committed += length;
    } else {
        return false;
    }
    r.committing.push_back({from, length});
    lock.unlock();
    const int rc = madvise(from, length, MADV_POPULATE_WRITE);
    const int error = errno;
    lock.lock();
    // An older kernel: the interpreter commits as it goes.
    if (rc != 0 && error == EINVAL) r.can_commit = false;
    std::erase_if(r.committing, [&](const Regions::Span& c) { return c.begin == from; });
    std::erase_if(r.unmap_later, [&](const Regions::Span& u) {
        for (const Regions::Span& c : r.committing) {
            if (c.overlaps(u.begin, u.length)) return false;
        }
        munmap(u.begin, u.length);
        return true;
    });
    return true;
}

}  // namespace

void use_large_page_arenas() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    Regions& r = regions();
    PyObject_GetArenaAllocator(&r.before);
    PyObjectArenaAllocator mine{nullptr, &take_arena, &give_back_arena};
    PyObject_SetArenaAllocator(&mine);
}

ArenasAhead::ArenasAhead() {
    Regions& r = regions();
    {
        std::lock_guard lock(r.mutex);
        ++r.ahead;
    }
    for (int i = 0; i < kCommitters; ++i) {
        threads_.emplace_back([this] {
            Regions& r = regions();
            std::unique_lock lock(r.mutex);
            while (!stop_) {
                if (!commit_step(r, lock)) r.moved.wait(lock);
            }
        });
    }
}

ArenasAhead::~ArenasAhead() {
    Regions& r = regions();
    {
        std::lock_guard lock(r.mutex);
        stop_ = true;
        --r.ahead;
    }
    r.moved.notify_all();
    for (std::thread& t : threads_) t.join();
}

}  // namespace common::py
