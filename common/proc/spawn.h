#pragma once
// Child processes: started with posix_spawnp (no shell), file descriptors not inherited,
// reaped in the background so that no finished child lingers.
#include <optional>
#include <string>
#include <vector>

namespace common::proc {

struct DetachedOptions {
    bool new_session = true;     // setsid(): apart from the caller's terminal and process group
    bool discard_output = true;  // standard output and error to /dev/null
    bool null_stdin = true;      // standard input from /dev/null (false: inherited)
};

// Starts argv[0] (looked up on PATH) with argv, without waiting for it. Returns 0 on success
// or the errno of the failure (ENOENT when the program is not found). The child is reaped
// by a background waiter; the caller never blocks on it.
int spawn_detached(const std::vector<std::string>& argv, const DetachedOptions& options = {});

// shutil.which(name): the first executable regular file named `name` on PATH (os.defpath
// when PATH is unset); a name with a "/" is checked as it is.
std::optional<std::string> which(const std::string& name);

}  // namespace common::proc
