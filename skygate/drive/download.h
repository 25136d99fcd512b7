#pragma once
// download_item: a drive file or a whole drive folder copied into a local folder.
#include <stop_token>
#include <string>

#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"
#include "common/progress.h"
#include "common/result.h"

namespace skygate::drive {

// A file is streamed from its pre-authenticated address (asked from Graph when the item has
// none) with only a "User-Agent" header, into a hidden temporary file beside the target that
// replaces the target only when the whole body has arrived; a body shorter than its
// Content-Length fails, and so does a body without a length that is shorter or longer than
// the item's known size. The file gets the item's modification time (modified_ts) unless
// that is 0.0 (unknown). Progress in 256 KiB steps, at most 99 while bytes flow, 100 in the
// closing call. A folder is listed and each child downloaded the same way, depth first,
// without a callback; the first failing child ends it.
//
// Returns (false, message) for a refused name, a failed listing or metadata request, a
// missing download address and any failure of the transfer itself (which also writes a
// "Hata" history entry; `progress` throwing there is such a failure, its text the reason).
// Throws for what lies outside the transfer: common::OsError when the local folders cannot
// be made or the history cannot be written, and whatever `progress` throws during a folder
// download.
//
// `stop` ends the transfer between two blocks (and a folder between two children): the
// temporary file is removed, the earlier file kept, and the failure, of Kind::Cancelled, ends
// with "İptal edildi." ("İndirme hatası (a.bin): İptal edildi.").
common::Result<common::Done> download_item(Engine& engine, const CloudItem& item, const std::string& local_dest_dir,
                                           const common::Progress& progress = {}, std::stop_token stop = {});

}  // namespace skygate::drive
