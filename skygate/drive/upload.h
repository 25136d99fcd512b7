#pragma once
// Uploads of local files and folders into the drive: one request up to 4 MiB, an upload
// session in 5 MiB chunks above that, folders rebuilt child by child.
#include <stop_token>
#include <string>

#include "skygate/engine/engine.h"
#include "common/progress.h"
#include "common/result.h"

namespace skygate::drive {

inline constexpr int64_t kSingleRequestLimit = 4194304;
inline constexpr int64_t kChunkSize = 5242880;

// upload_path. Only folders and regular files are read: anything else (a FIFO, a device, a
// socket) is refused at once with (false, message), inside a folder as its failing child, and
// so is a file or folder whose name is not UTF-8 (a drive name is text; the message names the
// path as the file system has it, the binding showing its undecodable bytes escaped). An
// upload session succeeds only when the last chunk is answered 200 or 201 with the item.
// Errors of the local file system outside the chunked transfer, and a progress callback's
// failure outside it, are thrown to the caller (common::OsError, common::CallbackError).
// `stop` ends a request between two blocks (a folder between two children); the failure, of
// Kind::Cancelled, ends with "İptal edildi.". An upload session left so is not deleted.
common::Result<common::Done> upload_path(Engine& engine, const std::string& local_path,
                                         const std::string& remote_folder_path, const common::Progress& progress = {},
                                         std::stop_token stop = {});

// upload_file: one local file into a drive folder given in any form ("Docs", "/Docs/", "").
common::Result<common::Done> upload_file(Engine& engine, const std::string& local_path, const std::string& remote_dir,
                                         std::stop_token stop = {});

// "/" followed by the non-empty segments of `path` joined by "/"; "/" when there are none.
std::string rooted(std::string_view path);

}  // namespace skygate::drive
