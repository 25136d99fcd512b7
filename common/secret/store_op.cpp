// Store: replace the text of the item with exactly these attributes (dropping duplicates of
// it), or create one in the default collection. The service's own "replace" flag is not used:
// it would also replace an item whose attributes merely include these ones.
#include "common/secret/operations.h"
#include "common/secret/steps.h"

namespace common::secret::detail {

namespace {

using JobPtr = std::shared_ptr<Job>;

void set_label(const JobPtr& job, const ServiceRef& service, const Item& item) {
    const std::string& label = job->request().label;
    String current(secret_item_get_label(item.get()));
    if (current && label == current.get()) return job->succeed();
    auto [cb, data] = ready(job, [job, service](GObject* source, GAsyncResult* result) {
        GlibError error;
        if (!secret_item_set_label_finish(SECRET_ITEM(source), result, error.out()))
            return service_failed(job, service, "secret store: cannot set the label", error.get());
        job->succeed();
    });
    secret_item_set_label(item.get(), label.c_str(), job->cancellable(), cb, data);
}

void update(const JobPtr& job, const ServiceRef& service, std::vector<Item> found) {
    auto item = std::make_shared<Item>(std::move(found.front()));
    found.erase(found.begin());
    auto rest = std::make_shared<std::vector<Item>>(std::move(found));
    auto [cb, data] = ready(job, [job, service, item, rest](GObject* source, GAsyncResult* result) {
        GlibError error;
        if (!secret_item_set_secret_finish(SECRET_ITEM(source), result, error.out()))
            return service_failed(job, service, "secret store: cannot replace the secret", error.get());
        delete_items(job, service, std::move(*rest), [job, service, item] { set_label(job, service, *item); });
    });
    secret_item_set_secret(item->get(), job->request().secret.get(), job->cancellable(), cb, data);
}

void create(const JobPtr& job, const ServiceRef& service, SecretCollection* collection) {
    const SecretRequest& r = job->request();
    auto [cb, data] = ready(job, [job, service](GObject*, GAsyncResult* result) {
        GlibError error;
        Item item(secret_item_create_finish(result, error.out()));
        if (!item) return service_failed(job, service, "secret store: cannot create the secret", error.get());
        job->succeed();
    });
    secret_item_create(collection, r.schema.get(), r.table.get(), r.label.c_str(), r.secret.get(),
                       SECRET_ITEM_CREATE_NONE, job->cancellable(), cb, data);
}

void create_in_default(const JobPtr& job, const ServiceRef& service) {
    default_collection(job, service, [job, service](Collection collection) {
        if (!collection) return job->unavailable("secret store: the Secret Service has no default collection");
        if (secret_collection_get_locked(collection.get()))
            return job->unavailable("secret store: the default collection is locked");
        create(job, service, collection.get());
    });
}

}  // namespace

void start_store(const JobPtr& job) {
    with_service(job, [job](ServiceRef service) {
        find_items(job, service, [job, service](FoundItems found) {
            if (!found.exact.empty()) return update(job, service, std::move(found.exact));
            if (found.locked) return job->unavailable("secret store: a matching secret is locked");
            create_in_default(job, service);
        });
    });
}

}  // namespace common::secret::detail
