#include "crosslink/mount/folder/tree_notifier.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace crosslink::mount {

namespace {

constexpr std::uint32_t kFileChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kMask = kFileChanges | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string child(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// A quarter of the watches the kernel allows the user (8192 when it does not say).
std::size_t watch_budget() {
    std::size_t allowed = 8192;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        unsigned long long n = 0;
        if (std::fscanf(f, "%llu", &n) == 1 && n > 0) allowed = static_cast<std::size_t>(n);
        std::fclose(f);
    }
    return allowed / 4;
}

}  // namespace

TreeNotifier::TreeNotifier() : budget_(watch_budget()) { reset(); }

void TreeNotifier::reset() {
    fd_ = common::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    complete_ = true;
    folders_.clear();
}

void TreeNotifier::drop() {
    fd_.reset();
    folders_.clear();
}

void TreeNotifier::watch(const std::string& path, const std::string& rel) {
    if (!fd_ || !complete_) return;
    if (folders_.size() >= budget_) {
        complete_ = false;
        return;
    }
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kMask);
    if (wd < 0) {
        // A folder that vanished meanwhile is no loss; anything else (the watch limit) is.
        if (errno != ENOENT && errno != ENOTDIR) complete_ = false;
        return;
    }
    folders_[wd] = Folder{path, rel};
}

TreeNotifier::Changes TreeNotifier::take() {
    Changes out;
    if (!fd_) return out;
    std::unordered_set<std::string> seen;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) out.whole_tree = true;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event e;
            std::memcpy(&e, buf + at, sizeof e);
            const std::string_view name(e.len ? buf + at + sizeof e : "");
            at += static_cast<ssize_t>(sizeof e + e.len);

            if (e.mask & IN_Q_OVERFLOW) {
                out.whole_tree = true;
                continue;
            }
            auto it = folders_.find(e.wd);
            if (it == folders_.end()) continue;
            const Folder& folder = it->second;
            if (e.mask & IN_IGNORED) {  // the watch is gone with its folder
                if (folder.rel == ".") out.whole_tree = true;
                folders_.erase(it);
                continue;
            }
            if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (folder.rel == ".") out.whole_tree = true;
                continue;
            }
            if (name.empty()) continue;
            if (e.mask & IN_ISDIR) {
                // A folder moved away leaves the watches below it with paths that are no more.
                if (e.mask & IN_MOVED_FROM) out.whole_tree = true;
                else if (e.mask & (IN_CREATE | IN_MOVED_TO))
                    out.new_folders.push_back(
                        Folder{child(folder.path, name), folder.rel == "." ? std::string(name)
                                                                           : folder.rel + "/" + std::string(name)});
                continue;
            }
            if (e.mask & kFileChanges) {
                std::string path = child(folder.path, name);
                if (seen.insert(path).second) out.files.push_back(File{std::move(path), std::string(name), folder.rel});
            }
        }
    }
    return out;
}

}  // namespace crosslink::mount
