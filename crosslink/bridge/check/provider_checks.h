#pragma once
// The checks of each kind of target, and what they share: a connection's failure told as a
// reason. Inside check/ only; see target_check.h for the contract.
#include <string>
#include <string_view>

#include "common/error.h"
#include "crosslink/bridge/check/target_check.h"

namespace crosslink::check {

Outcome check_disk(const Target& target, std::string_view root);
Outcome check_webdav(const Target& target, std::string_view root, const Places& places);
Outcome check_gdrive(const Target& target, const Places& places);
Outcome check_ftp(const Target& target, std::string_view root, const Places& places);
Outcome check_ssh(const Target& target, std::string_view root, const Places& places);

// The reason and line of a connection that failed before any answer: the name did not resolve
// (a negative getaddrinfo code), the port refused, the time ran out; else Failed with `text`.
// `server` names the server as the user gave it ("nas.local:21").
Outcome connection_failure(int err_no, bool timed_out, const std::string& server, const std::string& text,
                           std::chrono::milliseconds timeout);

// The root folder's parts ("" and "." dropped); false when one is "..".
bool root_parts(std::string_view root, std::string& joined);

Outcome missing_root(std::string_view root);
Outcome login_refused(std::string_view detail);

}  // namespace crosslink::check
