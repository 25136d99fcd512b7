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

extern char** environ;

namespace common::proc {

namespace {

class SpawnAttr {
public:
    SpawnAttr() { posix_spawnattr_init(&attr_); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&fa_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
};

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
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnAttr attr;
    short flags = 0;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    // A host may block or ignore signals; the child starts with the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attr.get(), &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(attr.get(), &all);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(attr.get(), flags);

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
