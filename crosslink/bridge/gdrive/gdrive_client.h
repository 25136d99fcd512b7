#pragma once
// The Google Drive client of "google_drive" targets over the Drive REST API v3: a flat
// listing of the drive's first page of files, and an upload of one file into the drive's root
// folder in one multipart request.
//
// The target's `secret` (white space around it removed) is the bearer token. It goes only to
// `api_base`, which must be an https address, or an http one on a loopback address (a local
// test server); any other base address is Refused and nothing is sent. Redirects are never
// followed. Both calls run on the caller's thread and block it until the exchange ends.
// Failures of the exchange are Failed with the message the caller shows; a reply of the
// wrong shape is Malformed; an unreadable local file is Os. A stop token ends the exchange
// (Cancelled, the text ending "İptal edildi.").
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::gdrive {

// An empty token is Failed without sending anything.
common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view api_base,
                                              std::stop_token stop = {});

// The file's last path component names it on the drive; the success message names it too.
common::Result<std::string> upload(const Target& target, const std::string& local_file, std::string_view api_base,
                                   std::stop_token stop = {});

}  // namespace crosslink::gdrive
