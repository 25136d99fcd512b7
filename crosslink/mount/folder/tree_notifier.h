#pragma once
// The kernel's change notifications (inotify) over the folders of the mount folder's tree, so
// that the watcher looks only at what changed instead of walking the whole tree every cycle.
//
// Every folder the watcher's walk enters is watched; take() reads, without waiting, what the
// kernel reported since the last call: files that were written, created, moved in or had their
// times set, and folders that were made or moved in (to be walked, their contents being
// unreported). Whatever the notifications cannot follow asks for a whole pass: the queue
// overflowed, a watched folder was moved or the root went away. Where the kernel offers no
// notifications, or refuses a watch (its limit reached), the watcher goes on walking the whole
// tree every cycle. The watches are the user's to share with every other program (a file
// manager, an editor): a tree that would take more than a quarter of them
// (fs.inotify.max_user_watches) is not watched but walked.
//
// Not thread-safe: one watcher loop owns it. Owns one inotify descriptor (closed with it).
#include <string>
#include <unordered_map>
#include <vector>

#include "common/fs/unique_fd.h"

namespace crosslink::mount {

class TreeNotifier {
public:
    struct Folder {
        std::string path;
        std::string rel;  // relative to the root, "." for the root
    };
    struct File {
        std::string path;
        std::string name;
        std::string rel_parent;  // its folder relative to the root, "." for the root
    };
    struct Changes {
        bool whole_tree = false;          // a whole pass is due, its watches made anew
        std::vector<File> files;          // to look at again, each once, in the kernel's order
        std::vector<Folder> new_folders;  // sub-trees to walk (and watch)
    };

    TreeNotifier();

    // Whether every folder entered since the last reset() is watched.
    bool complete() const { return fd_ && complete_; }
    // Drops every watch (a new descriptor): the next pass watches the tree afresh.
    void reset();
    // Drops every watch and the descriptor: nothing is reported until the next reset().
    void drop();
    // Watches `path`; on failure the notifier is no longer complete().
    void watch(const std::string& path, const std::string& rel);
    // What the kernel reported since the last call; never waits.
    Changes take();

private:
    common::UniqueFd fd_;
    bool complete_ = true;
    std::size_t budget_;                       // watches this notifier may take
    std::unordered_map<int, Folder> folders_;  // by watch descriptor
};

}  // namespace crosslink::mount
