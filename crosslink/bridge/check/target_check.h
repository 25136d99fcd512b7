#pragma once
// Whether a storage target can be used, asked before the host saves it: the server reached,
// the login accepted, the root folder found; for a disk, its folder and the root folder inside
// it exist. A failure comes back with a reason the host can act on and one Turkish line for
// the user. Nothing is written on the target and nothing is made.
//
// Blocks the calling thread (network, ssh, the file system), each step bounded by
// `Places::timeout`: call it with the GIL released. Any thread.
#include <chrono>
#include <string>
#include <string_view>

#include "crosslink/bridge/targets/target.h"

namespace crosslink::check {

enum class Reason {
    Ok,
    UnknownHost,    // the server's name does not resolve
    Refused,        // nothing listens on the port
    Timeout,        // no answer in time
    Login,          // the user name, password or token was refused
    HostKey,        // SSH: the server's host key is not accepted yet
    MissingFolder,  // the disk's folder or the root folder is missing (or not a folder)
    ReadOnly,       // usable for reading only: a read-only disk, or a provider this program only lists
    Failed,         // anything else (the message says what)
};

struct Outcome {
    Reason reason = Reason::Ok;
    std::string message;  // empty for Ok
};

// Where the fixed providers live (the module's endpoint constants) and the bound of each step.
struct Places {
    std::string yandex_base;
    std::string google_api_base;
    std::chrono::milliseconds timeout{10000};
};

// `root` is the target's root folder ("/" separators, "/" the target's own root).
Outcome check_target(const Target& target, std::string_view root, const Places& places);

// "ok", "unknown_host", "refused", "timeout", "login", "host_key", "missing_folder", "read_only",
// "failed".
const char* reason_name(Reason reason);

}  // namespace crosslink::check
