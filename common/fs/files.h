#pragma once
// Whole-file reads and writes of the stores. Failures throw common::OsError with the errno
// and the path as given; a path holding a NUL byte throws std::invalid_argument ("embedded
// null byte"), as the interpreter's file functions raise ValueError.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs/durability.h"

namespace common::fs {

// pathlib's Path.exists(): false when the path or a folder on the way is missing (ENOENT,
// ENOTDIR, and ELOOP and EBADF as pathlib also ignores them) or the path holds a NUL byte;
// any other error (EACCES on a folder without search permission, ...) throws OsError.
bool exists(const std::string& path);

// exists() that also hands back what stat() found (links followed).
bool stat_if_exists(const std::string& path, struct stat& st);

// The whole content of a file.
std::string read_file(const std::string& path);

// At most the next `limit` bytes of an open file (fewer when it ends first): a file that grows
// while it is read never yields more than the size taken before. Read errors throw OsError
// naming `path`.
std::string read_start(int fd, int64_t limit, const std::string& path);

// Replaces `path` with `data` all at once, through a PartFile: the bytes go to a temporary
// file in the same folder (".<name>.<random>.part"), which is renamed over `path` (a link is
// replaced, not written through), flushed to disk before and the folder after unless
// `durability` is Consistent; on any failure it is removed and `path` keeps its previous
// content. The new file is created 0666 less the umask, as an ordinary file is, or 0600 with
// `owner_only` (from the start, before any byte is written), whatever the mode of the file it
// replaces.
void write_file_atomic(const std::string& path, std::string_view data, bool owner_only = false,
                       Durability durability = Durability::Durable);

// Appends `data` to the file at `path` in one pass (open for appending, created 0666 less the
// umask when missing), as a text file opened with "a" is written. Throws OsError.
void append_file(const std::string& path, std::string_view data);

// Writes all of `data` to the descriptor; returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view data);

// Path.unlink(missing_ok=True): removes a file; a missing one is not an error.
void remove_file(const std::string& path);

}  // namespace common::fs
