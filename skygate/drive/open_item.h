#pragma once
// open_cloud_item_locally: a drive item opened on the desktop for the user.
#include <stop_token>

#include "skygate/engine/engine.h"
#include "common/desktop/open_path.h"
#include "skygate/engine/value_records.h"
#include "common/result.h"

namespace skygate::drive {

// A "Video" item is streamed from its download address by the first of mpv, vlc, totem and
// celluloid found on PATH, started detached (no shell, a session of its own, output to the
// null device, standard input inherited) and never waited for. Any other item, and a video
// when no player is installed, is copied through download_item into its own sub-folder of
// the preview folder (see preview_copy.h) unless a copy of the item's size is there, and
// handed to the desktop's opener (open_path with `shell` on Windows).
//
// The download address is the item's, else the one Graph gives for the item's id; without
// one nothing is started, downloaded or opened. An address that is not plain http or https
// is never handed to a player. Returns (false, message) for those, for a refused name and
// for a failed download or opener; throws common::OsError when the player found cannot be
// started, the preview copy cannot be tested, or the preview folder cannot be made. `stop`
// ends the preview copy's download as it ends download_item's, and nothing is opened.
common::Result<common::Done> open_cloud_item_locally(Engine& engine, const CloudItem& item,
                                                     common::desktop::WindowsShell& shell, std::stop_token stop = {});

}  // namespace skygate::drive
