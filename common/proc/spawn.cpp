#include "common/proc/spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/proc/spawn_attributes.h"

extern char** environ;

namespace common::proc {

namespace {

// One waiter thread per child: it only waits, touches nothing else and may outlive any
// caller, so it is detached.
void reap_in_background(pid_t pid) {
    auto wait_for_child = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    try {
        std::thread(wait_for_child).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child started all the same and the caller is not blocked;
        // a child still running now stays unreaped until this process ends.
        int status = 0;
        (void)::waitpid(pid, &status, WNOHANG);
    }
}

}  // namespace

int spawn_detached(const std::vector<std::string>& argv, const DetachedOptions& options) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args = argument_pointers(argv);

    SpawnAttr attr;
    attr.set_default_signals(options.new_session ? POSIX_SPAWN_SETSID : 0);

    FileActions fa;
    if (options.null_stdin) posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    if (options.discard_output) {
        posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(fa.get(), 1, 2);
    }

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return rc;
    reap_in_background(pid);
    return 0;
}

std::optional<std::string> which(const std::string& name) {
    auto usable = [](const std::string& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        if (usable(name)) return name;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string path = env != nullptr ? env : "/bin:/usr/bin";
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string dir = path.substr(i, j - i);
        if (dir.empty()) dir = ".";
        std::string cand = dir + "/" + name;
        if (usable(cand)) return cand;
        i = j + 1;
    }
    return std::nullopt;
}

}  // namespace common::proc
