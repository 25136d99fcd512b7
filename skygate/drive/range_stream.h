#pragma once
// A byte range of a drive file, streamed to the caller as it arrives from the file's download
// address (which carries its own authorisation: the Bearer token is never sent there).
// Nothing is stored locally and no history entry is written: this is how a page or a player
// reads a file, not a transfer.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "skygate/drive/item_entries.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// Receives each piece of the range in order. May throw: the transfer stops and the exception
// passes through to the caller.
using RangeWriter = std::function<void(std::string_view piece)>;

// `count` bytes of the file `item` from `first` (`count` < 0: to the end) handed to `write`;
// exactly those bytes, whether or not the drive honours the range. Fails, before any byte,
// for a folder, a range starting at or after the end of a non-empty file, or a file without a
// download address; after some bytes, when the drive's reply breaks off (the caller has then
// seen part of the range). `stop` ends it ("İptal edildi.").
common::Result<common::Done> stream_item_range(Engine& engine, const ItemEntry& item, std::int64_t first,
                                               std::int64_t count, const RangeWriter& write,
                                               std::stop_token stop = {});

// The same for the item at a drive path, looked up first.
common::Result<common::Done> stream_path_range(Engine& engine, const std::string& remote_path, std::int64_t first,
                                               std::int64_t count, const RangeWriter& write,
                                               std::stop_token stop = {});

}  // namespace skygate::drive
