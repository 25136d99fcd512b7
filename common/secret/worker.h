#pragma once
// The one thread that talks to the Secret Service. It owns a private GLib main context (never
// the process's default one) and runs libsecret's asynchronous calls there, so a call that
// hangs only ever holds its own job, never the caller or the other jobs.
#include <functional>
#include <memory>

#include "common/secret/job.h"

namespace common::secret::detail {

// Starts `start(job)` on the worker thread with the job's deadline armed, and waits for the
// result: at the latest shortly after the deadline, whether or not libsecret has returned.
LookupResult run(std::shared_ptr<Job> job, std::function<void(const std::shared_ptr<Job>&)> start);

}  // namespace common::secret::detail
