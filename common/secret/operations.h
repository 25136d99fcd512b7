#pragma once
// The asynchronous chains behind store, lookup and clear; each starts on the worker thread
// and ends by finishing its job.
#include <memory>

#include "common/secret/job.h"

namespace common::secret::detail {

void start_store(const std::shared_ptr<Job>& job);
void start_lookup(const std::shared_ptr<Job>& job);
void start_clear(const std::shared_ptr<Job>& job);

}  // namespace common::secret::detail
