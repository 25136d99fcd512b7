#pragma once
// Whether a cross backup's destination already holds the source's version of a file. Pure.
//
// A destination that takes the source's modification time with the copy (OneDrive, whose
// uploads carry it, and disks, whose copies are given it) holds that version when the size
// and the time agree to the second, within the slack of a coarse file system. A destination
// whose copies get the time of their writing (WebDAV and FTP servers) holds it when the size
// agrees and its copy is not older than the source: the copy was made after the source's
// last change. Where either side gives no usable time, the size alone decides.
#include <cstdint>

#include "common/fs/file_times.h"

namespace crosslink {

enum class CopyTime {
    kept,     // the copy takes the source's time
    written,  // the copy gets the time it was written
};

bool holds_version(const common::fs::FileVersion& source, const common::fs::FileVersion& destination, CopyTime time,
                   int64_t slack);

}  // namespace crosslink
