#pragma once
// The WebDAV client of "webdav" and "yandex_disk" targets: one folder listing (PROPFIND of
// Depth 1), one file upload (MKCOL of the folder, then PUT) and one file download (GET).
//
// Every call builds its addresses and headers anew from the target and runs on the caller's
// thread, blocking it until the exchange ends (time-outs bound the connection set-up and each
// wait for data, never a whole transfer). Failures of the exchange come back as
// common::Error::Kind::Failed with the message the caller shows; a target that gives no http or
// https address is Refused and nothing is sent; an unreadable upload file is Os; a listing
// reply that is not XML is Malformed. The target's credentials travel only in the
// Authorization header: never in an address or a message, and never after a redirect (GET is
// the only request that follows one). Each call takes a stop token that ends its exchange
// between two blocks or while it waits (Kind::Cancelled, the text ending "İptal edildi."); a
// stopped download leaves the earlier file and no temporary file.
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/listing_limits.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::webdav {

// The listing's failure for a reply status outside 200-299: "WebDAV HTTP Hatası ({status}): "
// and, for 401 and 403, the hint to check the user name and password; for 404, that the
// folder or file was not found; otherwise the status's reason phrase.
std::string listing_status_failure(long status);

// The listing of `remote_path`, in the order of the reply. The reply is read as it arrives
// and only the entries are kept. A listing that passes one of `limits` fails (Failed) with its
// message: the entries held, the reply's length, the deadline of the whole exchange. A reply
// outside 200-299 is dropped unread. A redirect that stays on the target's origin (a folder
// address moved to its form with a trailing "/") is followed.
common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                              std::string_view yandex_base, const ListingLimits& limits = {},
                                              std::stop_token stop = {});

// Sends `local_file` into `remote_dir` (whose last level is created first, at most one MKCOL,
// its outcome ignored); the file is streamed with its exact length. The success message names
// the file.
common::Result<std::string> upload(const Target& target, const std::string& local_file,
                                   std::string_view remote_dir, std::string_view yandex_base,
                                   std::stop_token stop = {});

// Fetches `remote_file_path` into `local_dest`. The folder of `local_dest` is created only
// once the server has answered with success; the body goes to a hidden temporary file beside
// it that replaces `local_dest` only when complete, so that a failed or cut transfer leaves
// the earlier file as it was and no temporary file behind.
common::Result<std::string> download(const Target& target, std::string_view remote_file_path,
                                     const std::string& local_dest, std::string_view yandex_base,
                                     std::stop_token stop = {});

}  // namespace crosslink::webdav
