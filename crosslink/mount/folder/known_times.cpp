/*
 * Keeps one time per path, grouped by folder part: a hash map of folders, each holding its entries
 * in the order first set plus an open-addressing index of their positions. find() and set() split
 * the path, reach the folder through a one-folder cache, then look up the name. flat() and the
 * iterator join folder part and name back into paths. count_ grows only when add() runs, so it
 * counts distinct paths.
 */
#include "crosslink/mount/folder/known_times.h"

#include <algorithm>

namespace crosslink::mount {

namespace {

// The folder part of `path` (up to and including its last "/"; empty without one) and its name.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // For "/m/a" this gives "/m/" and "a"; for "a" it gives an empty folder part and "a".
    const std::size_t at = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, at), path.substr(at)};
}

std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

double* KnownTimes::Folder::find(std::string_view name) {
    // Entry next_ is tried first, so names asked for in the order they were set are found without
    // hashing; a miss falls back to the index.
    if (next_ < entries_.size() && entries_[next_].name == name) return &entries_[next_++].mtime;
    if (slots_.empty()) return nullptr;
    // slots_ starts at 16 and only doubles, so its size is a power of two and the mask wraps; at
    // most half the slots are taken, so probing always meets a 0.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash_of(name) & mask;; s = (s + 1) & mask) {
        const std::size_t at = slots_[s];
        if (at == 0) return nullptr;
        if (entries_[at - 1].name == name) {
            // Slots hold position + 1, so `at` is already the index of the entry after the one
            // found.
            next_ = at;
            return &entries_[at - 1].mtime;
        }
    }
}

void KnownTimes::Folder::add(std::string_view name, double mtime) {
    entries_.push_back(Entry{std::string(name), mtime});
    // Grows once over half full: the 9th entry into 16 slots gives 18 > 16, so 32 slots are made
    // and every entry is placed again; the first add goes from 0 to 16 slots.
    if (2 * entries_.size() <= slots_.size()) {
        place(entries_.size() - 1);
        return;
    }
    slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    for (std::size_t at = 0; at < entries_.size(); ++at) place(at);
}

void KnownTimes::Folder::place(std::size_t at) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash_of(entries_[at].name) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = at + 1;
}

KnownTimes::KnownTimes(const std::map<std::string, double>& times) {
    for (const auto& [path, mtime] : times) set(path, mtime);
}

KnownTimes::KnownTimes(KnownTimes&& other) noexcept
    : folders_(std::move(other.folders_)),
      count_(std::exchange(other.count_, 0)),
      last_(std::exchange(other.last_, nullptr)) {
    // A moved-from map is left valid but unspecified; clearing it matches the zeroed count and
    // null last_.
    other.folders_.clear();
}

KnownTimes& KnownTimes::operator=(KnownTimes&& other) noexcept {
    if (this != &other) {
        folders_ = std::move(other.folders_);
        count_ = std::exchange(other.count_, 0);
        last_ = std::exchange(other.last_, nullptr);
        other.folders_.clear();
    }
    return *this;
}

KnownTimes::Folder* KnownTimes::folder(std::string_view name) {
    // last_ points into a map node, which a rehash does not move, so it stays valid across later
    // emplaces.
    if (last_ && last_->first == name) return &last_->second;
    const auto f = folders_.find(name);
    if (f == folders_.end()) return nullptr;
    last_ = &*f;
    return &f->second;
}

double* KnownTimes::find(std::string_view path) {
    const auto [folder_name, name] = split(path);
    Folder* f = folder(folder_name);
    return f ? f->find(name) : nullptr;
}

void KnownTimes::set(std::string_view path, double mtime) {
    const auto [folder_name, name] = split(path);
    Folder* f = folder(folder_name);
    if (!f) {
        // A new folder cannot hold the name, so the look-up is skipped and add() follows.
        last_ = &*folders_.emplace(std::string(folder_name), Folder{}).first;
        f = &last_->second;
    } else if (double* known = f->find(name)) {
        *known = mtime;
        return;
    }
    f->add(name, mtime);
    ++count_;
}

std::map<std::string, double> KnownTimes::flat() const {
    std::map<std::string, double> out;
    // Each folder part ends at its slash, so the joined text is the path as it was set.
    for (const auto& [folder_name, folder] : folders_)
        for (const auto& e : folder.entries()) out.emplace(folder_name + e.name, e.mtime);
    return out;
}

KnownTimes::const_iterator::const_iterator(Folders::const_iterator folder, Folders::const_iterator end)
    : folder_(folder), end_(end) {
    settle();
}

void KnownTimes::const_iterator::settle() {
    // Moves past folders whose entries are used up, resetting at_ to 0 for each; at end_, equality
    // ignores at_.
    while (folder_ != end_ && at_ == folder_->second.entries().size()) {
        ++folder_;
        at_ = 0;
    }
}

KnownTimes::const_iterator& KnownTimes::const_iterator::operator++() {
    ++at_;
    settle();
    return *this;
}

}  // namespace crosslink::mount
