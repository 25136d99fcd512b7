#include "common/secret/steps.h"

namespace common::secret::detail {

namespace {

void delete_from(const std::shared_ptr<Job>& job, const ServiceRef& service,
                 std::shared_ptr<std::vector<Item>> items, std::size_t next, std::function<void()> then) {
    if (next == items->size()) return then();
    SecretItem* item = (*items)[next].get();
    auto [cb, data] = ready(job, [job, service, items, next, then](GObject* source, GAsyncResult* result) {
        GlibError error;
        if (!secret_item_delete_finish(SECRET_ITEM(source), result, error.out()))
            return service_failed(job, service, "secret store: cannot delete the secret", error.get());
        delete_from(job, service, items, next + 1, then);
    });
    secret_item_delete(item, job->cancellable(), cb, data);
}

}  // namespace

namespace {

// Makes items of the remaining paths one after the other, keeping those that match exactly.
void load_matching(const std::shared_ptr<Job>& job, const ServiceRef& service, std::shared_ptr<Paths> paths,
                   std::size_t next, std::shared_ptr<FoundItems> found, std::function<void(FoundItems)> then) {
    if (!paths->get() || !paths->get()[next]) return then(std::move(*found));
    auto [cb, data] = ready(job, [job, service, paths, next, found, then](GObject*, GAsyncResult* result) {
        GlibError error;
        Item item(secret_item_new_for_dbus_path_finish(result, error.out()));
        if (!item) return service_failed(job, service, "secret store: cannot read a secret's attributes", error.get());
        if (secret_item_get_locked(item.get()))
            ++found->locked;
        else if (matches_exactly(item.get(), job->request()))
            found->exact.push_back(std::move(item));
        load_matching(job, service, paths, next + 1, found, then);
    });
    secret_item_new_for_dbus_path(service->get(), paths->get()[next], SECRET_ITEM_NONE, job->cancellable(), cb, data);
}

}  // namespace

void find_items(const std::shared_ptr<Job>& job, const ServiceRef& service, std::function<void(FoundItems)> then) {
    const SecretRequest& request = job->request();
    // Paths first, then one item at a time: libsecret's own search loads the items all at
    // once and returns twice from its task when that is cancelled.
    auto [cb, data] = ready(job, [job, service, then](GObject*, GAsyncResult* result) {
        GlibError error;
        auto unlocked = std::make_shared<Paths>();
        Paths locked;
        if (!secret_service_search_for_dbus_paths_finish(service->get(), result, unlocked->out(), locked.out(),
                                                         error.out()))
            return service_failed(job, service, "secret store: cannot search the Secret Service", error.get());
        auto found = std::make_shared<FoundItems>();
        // A locked item's attributes cannot be read: any of them might be the one asked for.
        found->locked = locked ? g_strv_length(locked.get()) : 0;
        load_matching(job, service, unlocked, 0, found, then);
    });
    // Nothing is unlocked on the way: that could need a prompt, which is never waited for.
    secret_service_search_for_dbus_paths(service->get(), request.schema.get(), request.table.get(),
                                         job->cancellable(), cb, data);
}

void default_collection(const std::shared_ptr<Job>& job, const ServiceRef& service,
                        std::function<void(Collection)> then) {
    auto [cb, data] = ready(job, [job, service, then](GObject*, GAsyncResult* result) {
        GlibError error;
        Collection collection(secret_collection_for_alias_finish(result, error.out()));
        if (error)
            return service_failed(job, service, "secret store: cannot open the default collection", error.get());
        then(std::move(collection));
    });
    secret_collection_for_alias(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                job->cancellable(), cb, data);
}

void finish_unless_locked(const std::shared_ptr<Job>& job, const ServiceRef& service, Outcome absent) {
    default_collection(job, service, [job, absent](Collection collection) {
        if (collection && secret_collection_get_locked(collection.get()))
            return job->unavailable("secret store: the default collection is locked");
        job->finish(absent);
    });
}

void delete_items(const std::shared_ptr<Job>& job, const ServiceRef& service, std::vector<Item> items,
                  std::function<void()> then) {
    delete_from(job, service, std::make_shared<std::vector<Item>>(std::move(items)), 0, std::move(then));
}

}  // namespace common::secret::detail
