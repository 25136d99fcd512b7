#pragma once
// Reading the mount folder's tree: which file names take part, the walk, the files' times.
// No function here takes a lock; call them without the manager's lock held.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "crosslink/mount/folder/known_times.h"

namespace crosslink::mount {

// The baseline leaves out hidden files (a name beginning with ".").
bool baseline_takes(std::string_view name);
// The watcher also leaves out files still being written by a browser or a transfer: names
// ending ".part", ".tmp" or ".crdownload" (case-sensitive).
bool watcher_takes(std::string_view name);

// A file met by the walk: its path (the walk's folder joined with the name), its name, its
// folder relative to the root with "/" separators ("." for the root itself), its
// modification time (symbolic links followed; nullopt when it cannot be read) and whether the
// entry is a symbolic link (whose target's changes no folder of the tree reports).
struct WalkedFile {
    std::string path;
    std::string name;
    std::string rel_parent;
    std::optional<double> mtime;
    bool linked = false;
};

// A folder the walk enters, before its entries are read: its path and its path relative to
// the root ("." for the root).
using FolderVisit = std::function<void(const std::string& path, const std::string& rel)>;

// Walks the tree under `root` top-down, as os.walk does: each folder is listed whole (its
// entries in the order of their lower-case names), its files are handed to `visit`, then its
// sub-folders are entered, whatever their names; `enter` is told of each folder before its
// entries are read. A symbolic link to a folder is neither entered nor handed on; a folder
// that cannot be listed is skipped silently. Each entry is looked at once, relative to its
// open folder (one stat() for a file, none for a folder its folder's listing names as one).
// The WalkedFile handed to `visit` is the walk's own, filled anew for each file: a visitor
// that keeps it copies it. `rel` is the relative path of `root` itself ("." for the mount
// folder). An exception thrown by `visit` or `enter` ends the walk and reaches the caller.
void walk_files(const std::string& root, const std::function<void(const WalkedFile&)>& visit,
                const FolderVisit& enter = {}, const std::string& rel = ".");

// The file's modification time in seconds, symbolic links followed, as the interpreter's
// os.stat() reports it (seconds plus nanoseconds times 1e-9); nullopt when it cannot be read.
std::optional<double> modification_time(const std::string& path);

// The baseline: path text -> time of every file under `root` that baseline_takes(), files
// whose time cannot be read left out; empty when `root` does not exist. Throws common::OsError
// when testing whether `root` exists fails otherwise than by its absence.
KnownTimes scan_times(const std::string& root);

}  // namespace crosslink::mount
