#pragma once
// The known modification times of the mount folder's files, kept folder by folder.
//
// A path is split at its last "/": the text up to and including it names the folder, the rest
// is the file's name. The watcher looks a whole folder's files up one after another, so each
// folder's names sit in a small table of their own: a look-up hashes the short name and stays
// within that folder's memory, where one table over every path of a large tree cost a cache
// miss or three per file.
//
// Not thread-safe: the owner guards it.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace crosslink::mount {

class KnownTimes {
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using Names = std::unordered_map<std::string, double, TextHash, std::equal_to<>>;
    using Folders = std::unordered_map<std::string, Names, TextHash, std::equal_to<>>;

public:
    KnownTimes() = default;
    explicit KnownTimes(const std::map<std::string, double>& times);

    // The time known for `path`, which may be changed in place; null when none is.
    double* find(std::string_view path);
    void set(std::string_view path, double mtime);

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::map<std::string, double> flat() const;

    // Walks every (path, time), folder by folder in no set order; the pairs are made as they
    // are reached.
    class const_iterator {
    public:
        using value_type = std::pair<std::string, double>;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        value_type operator*() const { return {folder_->first + name_->first, name_->second}; }
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return folder_ == other.folder_ && (folder_ == end_ || name_ == other.name_);
        }

    private:
        friend class KnownTimes;
        const_iterator(Folders::const_iterator folder, Folders::const_iterator end);
        void settle();  // onto the first name at or after the place held

        Folders::const_iterator folder_, end_;
        Names::const_iterator name_;
    };
    const_iterator begin() const { return {folders_.begin(), folders_.end()}; }
    const_iterator end() const { return {folders_.end(), folders_.end()}; }

private:
    Folders folders_;
    std::size_t count_ = 0;
};

}  // namespace crosslink::mount
