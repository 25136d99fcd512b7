/*
 * Finds where an item's preview copy lives, and judges by size alone whether that copy is current.
 */
#include "skygate/drive/preview_copy.h"

#include <sys/stat.h>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "skygate/drive/item_digest.h"

namespace skygate::drive {

std::string preview_copy_folder(const std::string& preview_dir, const std::string& item_id) {
    return common::fs::join(preview_dir, short_sha1_hex(item_id));
}

bool preview_copy_current(const std::string& path, std::int64_t size) {
    struct stat st{};
    // Only the length is compared, so a copy of equal size but different content counts as
    // current.
    return common::fs::stat_if_exists(path, st) && static_cast<std::int64_t>(st.st_size) == size;
}

}  // namespace skygate::drive
