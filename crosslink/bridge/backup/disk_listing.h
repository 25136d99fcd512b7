#pragma once
// The listing of a disk target's folder, read straight from the local file system.
#include <string>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink {

// Lists `remote_path` inside the mount folder `mount_dir` (a disk target's host_or_path):
// folders first, then names compared after Unicode lower-casing, stable in the folder's own
// order; names starting with "." left out; each entry's path relative to the mount folder.
// A missing listed folder is made (with its parents) and listed empty. Fails with
// "Disk bağlama noktası bulunamadı: <folder>" when the mount folder is missing (nothing is
// made), and with "Hedef listeleme hatası: <error>" for a path that climbs out of the mount
// folder or any file-system error (a broken link, an unreadable folder, a file listed as a
// folder): nothing is listed partly; a file-system error is Kind::Os with its errno and file.
// Blocks the calling thread.
common::Result<std::vector<TargetEntry>> list_disk_folder(const std::string& mount_dir, const std::string& remote_path);

}  // namespace crosslink
