// Lookup: the text of the unlocked item with exactly these attributes. "Not found" only while
// the default collection, where the secret would be, is open or missing: a locked one hides
// its items from the search.
#include "common/secret/operations.h"
#include "common/secret/steps.h"

namespace common::secret::detail {

namespace {

void read_secret(const std::shared_ptr<Job>& job, const ServiceRef& service, SecretItem* item) {
    auto [cb, data] = ready(job, [job, service](GObject* source, GAsyncResult* result) {
        GlibError error;
        auto* item = SECRET_ITEM(source);
        if (!secret_item_load_secret_finish(item, result, error.out()))
            return service_failed(job, service, "secret store: cannot read the secret", error.get());
        Value value(secret_item_get_secret(item));
        if (!value) return job->unavailable("secret store: the Secret Service returned no secret");
        gsize size = 0;
        const gchar* bytes = secret_value_get(value.get(), &size);
        job->succeed(std::string(bytes, size));
    });
    // The pending call holds its own reference to the item.
    secret_item_load_secret(item, job->cancellable(), cb, data);
}

}  // namespace

void start_lookup(const std::shared_ptr<Job>& job) {
    with_service(job, [job](ServiceRef service) {
        find_items(job, service, [job, service](FoundItems found) {
            if (!found.exact.empty()) return read_secret(job, service, found.exact.front().get());
            if (found.locked) return job->unavailable("secret store: a matching secret is locked");
            finish_unless_locked(job, service, {Status::NotFound, "secret store: no such secret"});
        });
    });
}

}  // namespace common::secret::detail
