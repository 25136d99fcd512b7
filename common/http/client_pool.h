#pragma once
// Clients shared among threads: each thread leases its own and gives it back when done, so
// the open connections of a returned client serve the next lease.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "common/http/client.h"

namespace common::http {

class ClientPool {
public:
    // Gives a client back to its pool on destruction. Move-only; the pool must outlive it.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        Client& operator*() const noexcept { return *client_; }
        Client* operator->() const noexcept { return client_.get(); }

    private:
        friend class ClientPool;
        Lease(ClientPool* pool, std::unique_ptr<Client> client) noexcept;
        void give_back() noexcept;

        ClientPool* pool_;
        std::unique_ptr<Client> client_;
    };

    // At most `max_idle` returned clients are kept; any more are closed.
    explicit ClientPool(std::size_t max_idle = 8);
    ClientPool(const ClientPool&) = delete;
    ClientPool& operator=(const ClientPool&) = delete;

    // An idle client (the one returned last), or a new one. Thread-safe.
    Lease lease();

    std::size_t idle_count() const;

private:
    void put_back(std::unique_ptr<Client> client) noexcept;

    const std::size_t max_idle_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> idle_;
};

}  // namespace common::http
