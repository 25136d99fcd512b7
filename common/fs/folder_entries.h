#pragma once
// Walking local folders: the entries of one folder in the order uploads and backup runs walk
// them, and the guard that stops a walk going round a link loop.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace common::fs {

// The names directly in `dir` ("." and ".." left out), sorted by their Unicode lower-cased
// form in code-point order; names equal after lower-casing keep the folder's order. Throws
// common::OsError when the folder cannot be read.
std::vector<std::string> sorted_entries(const std::string& dir);

// The folders on the way down a walk, by device and inode. A walk that follows links enters
// each folder through enter(); a folder already on the way down means a link loop.
class LinkLoopGuard {
public:
    // Marks one folder as on the way down while it lives. Move-only.
    class Step {
    public:
        Step(Step&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)), key_(other.key_) {}
        Step& operator=(Step&&) = delete;
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        ~Step() {
            if (guard_ != nullptr) guard_->open_.erase(key_);
        }

    private:
        friend class LinkLoopGuard;
        Step(LinkLoopGuard* guard, std::pair<dev_t, ino_t> key) : guard_(guard), key_(key) {}
        LinkLoopGuard* guard_;
        std::pair<dev_t, ino_t> key_;
    };

    // A step into the folder `st` describes, or nothing when that folder is already on the way
    // down (the walk has gone round a loop of links).
    std::optional<Step> enter(const struct stat& st);

private:
    std::set<std::pair<dev_t, ino_t>> open_;
};

}  // namespace common::fs
