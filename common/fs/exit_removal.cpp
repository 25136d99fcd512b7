#include "common/fs/exit_removal.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "common/fs/temp_folder.h"

namespace common::fs {

namespace {

struct Entry {
    std::string path;
    ExitRemoval::Kind kind;
    pid_t owner;
};

// Never destroyed: the exit handler may run after static destructors, and daemon threads may
// still register or release while the process exits.
struct Registry {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, Entry> entries;
};

Registry& registry() {
    static Registry* r = [] {
        auto* made = new Registry;
        std::atexit([] { remove_registered_now(); });
        return made;
    }();
    return *r;
}

}  // namespace

ExitRemoval::ExitRemoval(std::string path, Kind kind) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next++;
    r.entries.emplace(id_, Entry{std::move(path), kind, ::getpid()});
}

ExitRemoval::ExitRemoval(ExitRemoval&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ExitRemoval& ExitRemoval::operator=(ExitRemoval&& other) noexcept {
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ExitRemoval::release() noexcept {
    if (id_ == 0) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.erase(id_);
    id_ = 0;
}

void remove_registered_now() noexcept {
    Registry& r = registry();
    std::map<std::uint64_t, Entry> left;
    {
        std::lock_guard lock(r.mutex);
        left.swap(r.entries);
    }
    const pid_t self = ::getpid();
    for (const auto& [id, e] : left) {
        if (e.owner != self) continue;
        if (e.kind == ExitRemoval::Kind::Folder) {
            remove_tree(e.path);
        } else {
            ::unlink(e.path.c_str());
        }
    }
}

}  // namespace common::fs
