// Clear: delete every unlocked item with exactly these attributes. A locked match, or a locked
// default collection, might hold one of them that cannot be deleted without a prompt, so
// either makes the call unavailable.
#include "common/secret/operations.h"
#include "common/secret/steps.h"

namespace common::secret::detail {

void start_clear(const std::shared_ptr<Job>& job) {
    with_service(job, [job](ServiceRef service) {
        find_items(job, service, [job, service](FoundItems found) {
            std::size_t locked = found.locked;
            delete_items(job, service, std::move(found.exact), [job, service, locked] {
                if (locked) return job->unavailable("secret store: a matching secret is locked");
                finish_unless_locked(job, service, {Status::Ok, {}});
            });
        });
    });
}

}  // namespace common::secret::detail
