#pragma once
// Thumbnails of drive items, fetched once from their pre-authenticated addresses and kept in
// the thumbnail cache folder, one file per item and size.
#include <optional>
#include <stop_token>
#include <string>

#include "skygate/engine/engine.h"
#include "skygate/engine/value_records.h"

namespace skygate::drive {

// The cache file name of an item and size: the first 20 hexadecimal digits of the SHA-1 of
// "<id>_L" or "<id>_S", then ".jpg".
std::string thumbnail_file_name(const std::string& item_id, bool large);

// The address to fetch: the large or small thumbnail (the small one falling back to the
// large), else the full photo when it is a photo below 8 MiB; empty when there is none.
std::string thumbnail_address(const CloudItem& item, bool large);

// fetch_thumbnail_cached: the path of a usable cache file (more than 100 bytes), fetched when
// needed; nullopt when there is no address or the fetch failed. The reply is streamed to a
// temporary file and renamed into place, so a broken or half-written thumbnail is never
// served; a reply larger than 16 MiB is refused (memory stays flat whatever it announces).
// `stop` ends the fetch (nullopt, nothing left in the cache folder).
std::optional<std::string> fetch_thumbnail_cached(Engine& engine, const CloudItem& item, bool large,
                                                  std::stop_token stop = {});

}  // namespace skygate::drive
