#pragma once
// The transfer history file: newest entry first, at most 250 entries, each a JSON object
// with the six fields of TransferRecord as strings, written whole and atomically, without
// waiting for the disk (common::fs::Durability::Consistent).
//
// One lock for the whole process guards the file: every load and every append holds it for
// its whole course, so no load meets a half-written file and no append loses another's
// entry. An append also holds the file's cross-process lock (common::fs::FileLock) across
// its read, change and rewrite, so appends of other processes are not lost either. Take
// them with no other engine lock held (and, from the binding, with the GIL released).
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "skygate/engine/value_records.h"

namespace skygate::drive {

inline constexpr std::size_t kHistoryLimit = 250;

std::mutex& transfer_history_lock();

// load_transfer_history: the entries in file order; empty when the file is missing,
// unreadable, not JSON, not an array, or an element is not an object with exactly the six
// keys holding strings. An error of the existence test other than absence throws
// common::OsError.
std::vector<TransferRecord> load_transfer_history(const std::string& path);

// _append_transfer_history: one entry stamped with the current local time in front, the
// newest 250 kept, the file rewritten. While the file holds what this process last wrote to
// it, that text is built on without decoding the file again. A file that exists but cannot be read or parsed is
// first moved aside to "<file>.bad" (replacing an older one), so a damaged history is never
// silently lost. Formatting, moving or writing errors throw (common::OsError for the file
// system); the locks are released on every path.
void append_transfer_history(const std::string& path, const std::string& direction, const std::string& filename,
                             const std::string& size_str, const std::string& status, const std::string& detail);

// "%Y-%m-%d %H:%M:%S" of `t` in local time, without the process locale.
std::string local_timestamp(std::time_t t);

}  // namespace skygate::drive
