#include "common/secret/service_connection.h"

#include <gio/gio.h>

#include <utility>
#include <vector>

namespace common::secret::detail {

namespace {

// Connecting means GLib's session bus connection (one per process, shared with whoever else
// uses it), the service proxy and its encrypted session. That is done once, never cancelled,
// and awaited by every job that needs it meanwhile:
// - cancelling the bus set-up would make it fail for all who share the connection;
// - each further request for a bus connection still being set up would hold a thread of
//   GLib's pool until it is done;
// - jobs that arrive together share one proxy and one session instead of opening one each.
// A job that stops waiting at its deadline does not stop the connecting; later jobs profit.
struct Shared {
    SecretService* service = nullptr;  // connected, with a session; reused while its bus is open
    bool connecting = false;
    std::vector<std::pair<std::shared_ptr<Job>, std::function<void(ServiceRef)>>> waiting;
};

// Never destroyed, like the worker thread that uses it: pending jobs may still reach it
// while the process exits.
Shared& shared() {
    static Shared* const s = new Shared;
    return *s;
}

ServiceRef share(SecretService* service) {
    return std::make_shared<const Service>(ref_object(service));
}

bool usable(SecretService* service) {
    GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    return connection && !g_dbus_connection_is_closed(connection);
}

void on_open(GObject*, GAsyncResult* result, gpointer) {
    Shared& s = shared();
    GlibError error;
    s.service = secret_service_open_finish(result, error.out());
    s.connecting = false;
    // Losing the bus must make the secret store unavailable, not end the process (GLib's
    // default for the shared connection).
    if (s.service) g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(s.service)), FALSE);
    auto waiting = std::move(s.waiting);
    s.waiting.clear();
    for (auto& [job, then] : waiting) {
        guarded(*job, [&, &job = job, &then = then] {
            if (job->finished()) return;
            if (!s.service) return job->fail("secret store: cannot reach the Secret Service", error.get());
            then(share(s.service));
        });
    }
}

}  // namespace

void with_service(const std::shared_ptr<Job>& job, std::function<void(ServiceRef)> then) {
    Shared& s = shared();
    if (s.service && usable(s.service)) return then(share(s.service));
    if (s.service) g_object_unref(std::exchange(s.service, nullptr));
    std::erase_if(s.waiting, [](const auto& w) { return w.first->finished(); });
    s.waiting.emplace_back(job, std::move(then));
    if (std::exchange(s.connecting, true)) return;
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, on_open, nullptr);
}

void service_failed(const std::shared_ptr<Job>& job, const ServiceRef& service, std::string_view what,
                    const GError* error) {
    Shared& s = shared();
    // Only this very service: a job that failed late must not drop a newer one.
    if (s.service && s.service == service->get()) g_object_unref(std::exchange(s.service, nullptr));
    job->fail(what, error);
}

}  // namespace common::secret::detail
