#pragma once
// Modification times as the backups compare them: whole seconds since the epoch, the slack of
// file systems that keep coarser times, and which of two copies of one file is the newer.
// Pure functions except time_slack() and set_modified(), which touch the file system.
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace common::fs {

// The whole seconds of a stat's modification time, rounded toward the past.
int64_t mtime_seconds(const struct stat& st);

// The whole seconds (rounded toward the past) of a time in seconds with a fraction, as
// records carry it; nullopt for 0.0, which stands for "unknown", and for a value that is not
// finite or lies beyond 64 bits.
std::optional<int64_t> whole_seconds(double seconds);

// A time in seconds (with a fraction) as a timespec; nullopt for a value that is not finite
// or lies beyond what a timespec holds.
std::optional<timespec> to_timespec(double seconds);

// How far apart, in whole seconds, two times of one version may lie on the file system that
// holds `path`: 2 where times are kept to two seconds (FAT; exFAT, whose modification times
// are often kept so; a FUSE file system, whose own keeping is not known), 0 elsewhere and when
// the file system cannot be asked.
int64_t time_slack(const std::string& path);

// One copy of a file: its size and its modification time in whole seconds, none when the
// side holding it gives no usable time.
struct FileVersion {
    int64_t size = 0;
    std::optional<int64_t> mtime;
};

enum class Newer { neither, first, second };

// `neither` when the two copies are one version: the same size and times at most `slack`
// seconds apart (the same size alone when either time is unknown). Otherwise the copy whose
// time is later; `first` when the times cannot tell (unknown, or within the slack with
// different sizes), so the caller passes first the copy that wins a tie.
Newer newer_copy(const FileVersion& first, const FileVersion& second, int64_t slack);

// Gives `path` the modification time `seconds` (its access time unchanged), through a link.
// Throws common::OsError.
void set_modified(const std::string& path, int64_t seconds);

}  // namespace common::fs
