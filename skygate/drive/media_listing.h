#pragma once
// list_media_items: the photos and videos of one drive folder, newest first; at the drive root
// also those of the sub-folders one level down.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "skygate/engine/engine.h"
#include "skygate/drive/folder_listing.h"

namespace skygate::drive {

// Whether a root sub-folder bears one of the usual photo or video folder names ("pictures",
// "resimler", "camera roll", ...), compared after Unicode default lower-casing: "RESIMLER"
// matches, "RESİMLER" (dotted capital I, which lower-cases to i plus a combining dot) does not.
bool is_common_media_dir(std::string_view folder_name);

// Lists one drive folder; list_folder in production, a table in the tests.
using FolderLister = std::function<FolderListing(const std::string& remote_path)>;

// The whole gathering over `list`. `media_filter` "photo" keeps photos, "video" videos, any
// other text both (compared exactly). When `folder_path` is exactly "/", each sub-folder is
// listed too (no deeper) when its name is a common media folder name or while at most 24
// media have been gathered. A failing sub-folder listing is skipped silently; only the
// failure of the first listing fails the whole (its message unchanged). The result is sorted
// by modified_ts, newest first, equal times keeping their gathering order.
FolderListing gather_media_items(const FolderLister& list, const std::string& media_filter, const std::string& folder_path);

// `stop` ends it between two listings, and the one under way (Kind::Cancelled, never a partial
// gathering).
FolderListing list_media_items(Engine& engine, const std::string& media_filter = "all", const std::string& folder_path = "/",
                               std::stop_token stop = {});

}  // namespace skygate::drive
