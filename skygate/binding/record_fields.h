#pragma once
// Records handed in by the host, read field by field for one operation. An operation reads
// only the fields it uses, so a record whose other fields hold anything (None, text where a
// number was declared, a float size) still works. A used field that holds an unusable value
// raises TypeError (OverflowError for an integer out of range) naming the record and the
// field; a missing attribute raises the interpreter's AttributeError. Called with the GIL held.
#include <pybind11/pybind11.h>

#include "skygate/engine/value_records.h"

namespace skygate::binding {

// What an operation reads of a CloudItem; fields outside the set keep their defaults.
enum class ItemUse {
    Download,   // name, is_folder; path for a folder; download_url, id, size and modified_ts
                // (a number, else unknown) for a file
    Thumbnail,  // thumb_large_url, thumb_small_url, category, size, download_url, id
    Open,       // download_url, id, name, category, size, and what Download reads
};

CloudItem cloud_item_for(pybind11::handle obj, ItemUse use);

// What a backup run reads: id, name, local_dir, remote_dir, direction, only_media.
BackupProfile backup_profile_for_run(pybind11::handle obj);

}  // namespace skygate::binding
