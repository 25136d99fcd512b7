#pragma once
// The listing of one folder of a storage target of provider "sftp", through the system's ssh:
// ssh logs in (with the user's own keys, configuration and agent, never asking anything) and
// runs "ls -laH" on the folder; the output is read with the long-listing line parse.
//
// Blocks the calling thread until ssh ends, 15 s at most (then its process group is killed):
// call it with the GIL released. Any thread.
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::ssh {

inline constexpr double kTimeoutSeconds = 15;
// The most kept of each of ssh's output streams: the listing of a folder of a million entries
// (about 80 bytes a line) fits well within it. ssh is stopped past it.
inline constexpr std::size_t kMaxOutput = std::size_t{128} << 20;

// The entries in the order of ssh's output lines when it exits with status 0. Errors:
// Kind::Failed with the message "SFTP/SSH Hatası: {its standard error}" for another exit
// status; Kind::Refused for a user or host that ssh would read as an option (nothing is run);
// Kind::Os when ssh cannot be started (errno, the program as path); Kind::Timeout when it ran
// 15 s (the interpreter's text); Kind::Aborted when it wrote more than kMaxOutput to one
// stream; Kind::Malformed with `path` holding the bytes of an output that is not UTF-8;
// Kind::Cancelled when `stop` was asked (ssh's process group is killed).
common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                              std::stop_token stop = {});

}  // namespace crosslink::ssh
