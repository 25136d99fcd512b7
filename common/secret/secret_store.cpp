/*
 * Each call validates and builds its request on the caller's thread, wraps it in a shared Job with
 * the bounded time-out, and passes it to detail::run with the chain that starts it.
 */
#include "common/secret/secret_store.h"

#include "common/secret/operations.h"
#include "common/secret/worker.h"

namespace common::secret {

using detail::Job;

Outcome store(std::string_view schema, const Attributes& attributes, std::string_view label,
              std::string_view secret_text, std::chrono::milliseconds timeout) {
    // Invalid input throws here, before any Job exists, so nothing is sent.
    auto job = std::make_shared<Job>(detail::make_store_request(schema, attributes, label, secret_text), timeout);
    // Only the outcome is kept; store never sets a secret.
    return detail::run(std::move(job), detail::start_store).outcome;
}

LookupResult lookup(std::string_view schema, const Attributes& attributes, std::chrono::milliseconds timeout) {
    auto job = std::make_shared<Job>(detail::make_request(schema, attributes), timeout);
    return detail::run(std::move(job), detail::start_lookup);
}

Outcome clear(std::string_view schema, const Attributes& attributes, std::chrono::milliseconds timeout) {
    auto job = std::make_shared<Job>(detail::make_request(schema, attributes), timeout);
    return detail::run(std::move(job), detail::start_clear).outcome;
}

}  // namespace common::secret
