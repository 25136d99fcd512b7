#pragma once
// The engine's `_lock`: a plain, non re-entrant lock with the interpreter's Lock semantics
// (any thread may release it; releasing a free lock is refused), usable with
// std::lock_guard from the core.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace skygate::engine {

class RefreshLock {
public:
    void lock() {
        std::unique_lock g(m_);
        cv_.wait(g, [&] { return !held_; });
        held_ = true;
    }
    bool try_lock() {
        std::lock_guard g(m_);
        if (held_) return false;
        held_ = true;
        return true;
    }
    bool try_lock_for(double seconds) {
        std::unique_lock g(m_);
        if (!cv_.wait_for(g, std::chrono::duration<double>(seconds), [&] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void unlock() { (void)release(); }
    // False when the lock was not held.
    bool release() {
        {
            std::lock_guard g(m_);
            if (!held_) return false;
            held_ = false;
        }
        cv_.notify_one();
        return true;
    }
    bool locked() const {
        std::lock_guard g(m_);
        return held_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
};

}  // namespace skygate::engine
