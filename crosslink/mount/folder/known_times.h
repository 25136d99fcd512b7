#pragma once
// The known modification times of the mount folder's files, kept folder by folder.
//
// A path is split at its last "/": the text up to and including it names the folder, the rest
// is the file's name. The watcher's whole pass looks the files up folder after folder, in the
// order the baseline's walk noted them, so each folder keeps its names and times in that
// order, one after another in memory, and tries the entry after the last one found before its
// index: over an unchanged tree a look-up is one comparison of names, where one hash table of
// every path cost a cache miss or three per file.
//
// Not thread-safe: the owner guards it. Move-only (it remembers the last folder looked up).
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace crosslink::mount {

class KnownTimes {
public:
    KnownTimes() = default;
    explicit KnownTimes(const std::map<std::string, double>& times);
    KnownTimes(KnownTimes&& other) noexcept;
    KnownTimes& operator=(KnownTimes&& other) noexcept;
    KnownTimes(const KnownTimes&) = delete;
    KnownTimes& operator=(const KnownTimes&) = delete;

    // The time known for `path`, which may be changed in place; null when none is. The pointer
    // holds until the next set().
    double* find(std::string_view path);
    void set(std::string_view path, double mtime);

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::map<std::string, double> flat() const;

    // One folder's files: names and times in the order they were first set, and an index by
    // name (open addressing: positions + 1, 0 for a free slot, at most half the slots taken).
    class Folder {
    public:
        struct Entry {
            std::string name;
            double mtime;
        };
        double* find(std::string_view name);
        // For a name not yet known.
        void add(std::string_view name, double mtime);
        const std::vector<Entry>& entries() const { return entries_; }

    private:
        void place(std::size_t at);

        std::vector<Entry> entries_;
        std::vector<std::size_t> slots_;
        std::size_t next_ = 0;  // the entry tried first: the one after the last found
    };

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using Folders = std::unordered_map<std::string, Folder, TextHash, std::equal_to<>>;

public:
    // Walks every (path, time), folder by folder in no set order; the pairs are made as they
    // are reached.
    class const_iterator {
    public:
        using value_type = std::pair<std::string, double>;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        value_type operator*() const {
            const Folder::Entry& e = folder_->second.entries()[at_];
            return {folder_->first + e.name, e.mtime};
        }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return folder_ == other.folder_ && (folder_ == end_ || at_ == other.at_);
        }

    private:
        friend class KnownTimes;
        const_iterator(Folders::const_iterator folder, Folders::const_iterator end);
        void settle();  // onto the first entry at or after the place held

        Folders::const_iterator folder_, end_;
        std::size_t at_ = 0;
    };
    const_iterator begin() const { return {folders_.begin(), folders_.end()}; }
    const_iterator end() const { return {folders_.end(), folders_.end()}; }

private:
    Folder* folder(std::string_view name);

    Folders folders_;
    std::size_t count_ = 0;
    Folders::value_type* last_ = nullptr;  // the folder of the last look-up (nodes never move)
};

}  // namespace crosslink::mount
