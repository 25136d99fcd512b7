#pragma once
// Drive items as a file-sharing front (the local WebDAV server) describes them: one item by
// its path, or the children of a folder, with their dates, entity tag and content type. Read
// from Graph directly (no listing records are made), children in the drive's own order.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/result.h"
#include "skygate/drive/drive_entry.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// The item at `remote_path` ("/" the root): none when the drive answers 404; a failure (the
// transport's Turkish text) for any other unsuccessful reply.
common::Result<std::optional<ItemEntry>> item_entry(Engine& engine, const std::string& remote_path,
                                                    std::stop_token stop = {});

// Takes the entries of one page; it may move them away.
using EntryPageSink = std::function<void(std::vector<ItemEntry>& entries)>;

// Every child of the folder at `remote_path`, all pages, handed to `on_page` page by page in
// the drive's order (on the calling thread) while the later pages are fetched and read
// (PagesAhead): false when the drive answers 404 for the folder, before any page. Next pages
// are followed only on the Graph root's origin, each address once. A failure after some pages
// ends it all the same: the caller drops what it was given. Ends with Kind::Cancelled
// ("İptal edildi.") once `stop` asks. An exception of `on_page` goes through.
common::Result<bool> folder_entries(Engine& engine, const std::string& remote_path, const EntryPageSink& on_page,
                                    std::stop_token stop = {});

}  // namespace skygate::drive
