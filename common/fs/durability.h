#pragma once
// The two ways a file is replaced whole. Both write a temporary file beside the target and
// rename it over the target only once it is complete, so a reader never sees a half-written
// file and the earlier file stays whole until the new one is in place. They differ in what
// a crash or a power loss may leave behind.
namespace common::fs {

enum class Durability {
    // The temporary file is flushed to disk before the rename and the folder after it: once
    // the write returns, the new file survives a crash. For the stores that hold settings,
    // tokens, backup profiles and storage targets, which cannot be had again.
    Durable,
    // Renamed into place without waiting for the disk, as desktop tools save a file: after a
    // crash the file may be the earlier one (or, on a file system that does not order the
    // data before the rename, empty). For downloads, which can be fetched again, and the
    // transfer history.
    Consistent,
};

}  // namespace common::fs
