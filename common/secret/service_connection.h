#pragma once
// The Secret Service connection that all jobs share: GLib's session bus connection and one
// service proxy on it, reused while they work. Worker thread only.
#include <functional>
#include <memory>

#include "common/secret/job.h"

namespace common::secret::detail {

// A service reference that every pending step of a job holds: items and collections do not
// keep their service alive, and a service that goes away under them breaks their calls.
using ServiceRef = std::shared_ptr<const Service>;

// Calls `then` with the connected service (the cached one, or a new one), or ends the job.
void with_service(const std::shared_ptr<Job>& job, std::function<void(ServiceRef)> then);

// Ends the job as Unavailable after a failed call on `service`, and stops reusing that
// service, so that the next job connects anew.
void service_failed(const std::shared_ptr<Job>& job, const ServiceRef& service, std::string_view what,
                    const GError* error);

}  // namespace common::secret::detail
