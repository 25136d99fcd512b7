#pragma once
// Asynchronous steps that the operations share. All run on the worker thread; each ends the
// job itself when it fails, and otherwise calls its continuation.
#include <functional>
#include <memory>
#include <vector>

#include "common/secret/service_connection.h"

namespace common::secret::detail {

// Items of the request's schema that carry exactly its attributes and are unlocked, plus
// the number of locked items the search also matched (their attributes cannot be read, so
// any of them might be the one asked for).
struct FoundItems {
    std::vector<Item> exact;
    std::size_t locked = 0;
};
void find_items(const std::shared_ptr<Job>& job, const ServiceRef& service, std::function<void(FoundItems)> then);

// The default collection, or an empty handle when the service has none. Never creates or
// unlocks it: either could need a password prompt.
void default_collection(const std::shared_ptr<Job>& job, const ServiceRef& service,
                        std::function<void(Collection)> then);

// Ends the job with `absent` when the default collection is missing or open, and as
// Unavailable when it is locked: a locked collection hides what it holds from a search.
void finish_unless_locked(const std::shared_ptr<Job>& job, const ServiceRef& service, Outcome absent);

// Deletes the items one after the other.
void delete_items(const std::shared_ptr<Job>& job, const ServiceRef& service, std::vector<Item> items,
                  std::function<void()> then);

}  // namespace common::secret::detail
