#pragma once
// The one way an upload session is opened on the drive, for every upload that sends its
// content in ranges (the chunked upload of large files, and any caller that streams a body
// of its own): POST .../createUploadSession with the item's properties.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// Opens a session for the drive file `remote_file_path` ("/A/b.txt": rooted, its last segment
// the file's name), replacing a file of that name, with the body
// {"item": {"@microsoft.graph.conflictBehavior": "replace", "name": ..., "fileSystemInfo":
// {"lastModifiedDateTime": ...}}} (fileSystemInfo only with `modified_seconds`, and only when
// the drive can hold that time). Returns the session's pre-authenticated address, or the
// failure "Yükleme oturumu başlatılamadı: " followed by the transport's message, or by the
// reply rendered as text when it holds no "uploadUrl" (of Kind::Cancelled, ending "İptal
// edildi.", once `stop` asks). Blocks the calling thread.
common::Result<std::string> create_upload_session(Engine& engine, const std::string& remote_file_path,
                                                  std::optional<int64_t> modified_seconds = std::nullopt,
                                                  std::stop_token stop = {});

}  // namespace skygate::drive
