#pragma once
// Temporary files and folders that must not outlive the process: each is registered while it
// exists and removed by an exit handler if it is still registered when the process exits
// normally (the interpreter ended while a daemon thread was inside the operation that made it,
// and the thread never came back to remove it). Only the process that registered a path
// removes it (a forked child's exit leaves its parent's files alone). Thread-safe; the exit
// handler is registered with std::atexit on first use.
#include <cstdint>
#include <string>

namespace common::fs {

// One registration. Move-only; release() (or destruction) ends it without removing anything.
class ExitRemoval {
public:
    enum class Kind { File, Folder };

    ExitRemoval() = default;
    ExitRemoval(std::string path, Kind kind);
    ~ExitRemoval() { release(); }
    ExitRemoval(ExitRemoval&& other) noexcept;
    ExitRemoval& operator=(ExitRemoval&& other) noexcept;
    ExitRemoval(const ExitRemoval&) = delete;
    ExitRemoval& operator=(const ExitRemoval&) = delete;

    // The path is the caller's again: nothing is removed at exit.
    void release() noexcept;

private:
    std::uint64_t id_ = 0;  // 0: nothing registered
};

// What the exit handler does, for the tests: removes every path still registered.
void remove_registered_now() noexcept;

}  // namespace common::fs
