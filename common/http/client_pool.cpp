/*
 * Implements a pool of Clients. `lease()` takes the most recently returned idle client under the
 * mutex, or builds a new one. A Lease hands its client back through `put_back` when it is
 * destroyed or assigned over. `put_back` keeps the client only while fewer than `max_idle_` are
 * idle.
 */
#include "common/http/client_pool.h"

#include <utility>

namespace common::http {

ClientPool::Lease::Lease(ClientPool* pool, std::unique_ptr<Client> client) noexcept
    : pool_(pool), client_(std::move(client)) {}

ClientPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), client_(std::move(other.client_)) {}

ClientPool::Lease& ClientPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The client this lease already holds goes back first, so assigning over a live lease does
        // not drop it.
        give_back();
        pool_ = std::exchange(other.pool_, nullptr);
        client_ = std::move(other.client_);
    }
    return *this;
}

ClientPool::Lease::~Lease() { give_back(); }

void ClientPool::Lease::give_back() noexcept {
    // A moved-from lease has a null pool and client, so it returns nothing and nothing is returned
    // twice.
    if (pool_ && client_) pool_->put_back(std::move(client_));
    client_.reset();
    pool_ = nullptr;
}

ClientPool::ClientPool(std::size_t max_idle) : max_idle_(max_idle) {
    idle_.reserve(max_idle_);  // so that giving a client back never allocates
}

ClientPool::Lease ClientPool::lease() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto client = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(client));
        }
    }
    // The lock is released before a new Client is built, so a slow construction does not block
    // other threads.
    return Lease(this, std::make_unique<Client>());
}

std::size_t ClientPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void ClientPool::put_back(std::unique_ptr<Client> client) noexcept {
    {
        std::lock_guard lock(mutex_);
        // A surplus `client` is destroyed as `put_back` returns, so its connection closes after
        // the mutex is released.
        if (idle_.size() < max_idle_) {
            idle_.push_back(std::move(client));
            return;
        }
    }
    // A surplus client is closed here, outside the lock.
}

}  // namespace common::http
