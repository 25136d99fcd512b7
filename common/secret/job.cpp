#include "common/secret/job.h"

#include <gio/gio.h>

#include <algorithm>

#include "common/text/numbers.h"

namespace common::secret::detail {

namespace {

// Time-outs beyond a day are taken as a day, below zero as zero: the deadline stays a point
// in time that the clock can reach and a GLib timer can count to.
std::chrono::milliseconds bounded(std::chrono::milliseconds timeout) {
    return std::clamp<std::chrono::milliseconds>(timeout, std::chrono::milliseconds{0}, std::chrono::hours{24});
}

}  // namespace

Job::Job(SecretRequest request, std::chrono::milliseconds timeout)
    : request_(std::move(request)),
      cancellable_(g_cancellable_new()),
      timeout_(bounded(timeout)),
      deadline_(SteadyClock::now() + timeout_) {}

void Job::finish(Outcome outcome, std::optional<std::string> secret) {
    auto keep = shared_from_this();  // the deadline source may hold the last other reference
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        result_.outcome = std::move(outcome);
        result_.secret = std::move(secret);
    }
    done_cv_.notify_all();
    if (Source s = std::move(deadline_source_)) g_source_destroy(s.get());
    if (auto f = std::exchange(on_finished_, nullptr)) f();
}

void Job::fail(std::string_view what, const GError* error) {
    if (g_cancellable_is_cancelled(cancellable())) {
        unavailable(timeout_text());
        return;
    }
    std::string message(what);
    if (error && error->message) message.append(": ").append(error->message);
    unavailable(std::move(message));
}

void Job::expire() {
    unavailable(timeout_text());
    g_cancellable_cancel(cancellable());
}

bool Job::finished() {
    std::lock_guard lock(mutex_);
    return done_;
}

std::optional<LookupResult> Job::wait_until(SteadyClock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!done_cv_.wait_until(lock, until, [this] { return done_; })) return std::nullopt;
    return std::move(result_);
}

std::string Job::timeout_text() const {
    return "secret store: no answer from the Secret Service within " + text::decimal(timeout_.count()) + " ms";
}

}  // namespace common::secret::detail
