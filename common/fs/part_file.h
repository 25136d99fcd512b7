#pragma once
// The one way a file is replaced whole: the bytes go to a temporary file beside the target
// under a hidden name (".<name>.<8 random characters>.part", so that no backup pass or folder
// watcher picks it up), which is renamed over the target only when complete (flushed to disk
// first when durable, see Durability); otherwise it is removed and the target keeps what it
// held. The stores (write_file_atomic) and the downloads both write through it. The temporary
// file is also removed at the process's exit when it is still there (see exit_removal.h).
// Move-only; owns its descriptor. Errors throw common::OsError naming the target as the caller
// gave it.
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs/durability.h"
#include "common/fs/exit_removal.h"
#include "common/fs/unique_fd.h"

namespace common::fs {

struct PartFileOptions {
    // Created 0600 (before any byte is written) instead of 0666 less the umask.
    bool owner_only = false;
    // A regular file that is replaced gives its permissions to the new one (a download never
    // widens who may read a file).
    bool keep_mode = false;
    // A target that is a symbolic link is written through: the file it points to is replaced
    // (as opening the link for writing would). Otherwise the link itself is replaced.
    bool through_link = false;
    // Durable: the file is flushed before the rename and the folder after it.
    Durability durability = Durability::Durable;

    // A store file: the link replaced, durable.
    static PartFileOptions store(bool owner_only) { return {owner_only, false, false, Durability::Durable}; }
    // A downloaded file: written through a link, the old file's mode kept, consistent.
    static PartFileOptions download() { return {false, true, true, Durability::Consistent}; }
};

class PartFile {
public:
    // Creates the temporary file. A path holding a NUL byte throws std::invalid_argument.
    explicit PartFile(std::string target, PartFileOptions options = PartFileOptions::download());
    ~PartFile();
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Appends bytes.
    void write(std::string_view data);
    // Gives the file the modification time `when` (its access time unchanged); call it after
    // the last write, since a write sets the time anew.
    void set_modified(const timespec& when);
    // Closes the file and renames it over the target (durable: flushed to disk before, the
    // folder after); on failure the temporary file is removed and the target keeps what it
    // held.
    void commit();

    const std::string& path() const noexcept { return path_; }
    const std::string& target() const noexcept { return target_; }

private:
    void discard() noexcept;

    std::string target_;       // as the caller named it (used in errors)
    std::string destination_;  // the file replaced: the target, or where its link points
    std::string path_;
    common::UniqueFd fd_;
    Durability durability_ = Durability::Durable;
    bool done_ = false;
    ExitRemoval at_exit_;
};

}  // namespace common::fs
