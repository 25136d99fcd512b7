#pragma once
// One call in flight: shared by the caller, who may stop waiting at its deadline, and by the
// worker thread, whose asynchronous steps may still complete after that. Whatever finishes
// first decides the result; everything later is dropped.
#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/secret/handles.h"
#include "common/secret/secret_request.h"
#include "common/secret/secret_store.h"

namespace common::secret::detail {

class Job : public std::enable_shared_from_this<Job> {
public:
    using SteadyClock = std::chrono::steady_clock;

    Job(SecretRequest request, std::chrono::milliseconds timeout);

    const SecretRequest& request() const noexcept { return request_; }
    GCancellable* cancellable() const noexcept { return cancellable_.get(); }
    std::chrono::milliseconds timeout() const noexcept { return timeout_; }
    SteadyClock::time_point deadline() const noexcept { return deadline_; }

    // Worker thread. The first result wins; later ones are ignored.
    void finish(Outcome outcome, std::optional<std::string> secret = std::nullopt);
    void succeed(std::optional<std::string> secret = std::nullopt) { finish({Status::Ok, {}}, std::move(secret)); }
    void unavailable(std::string message) { finish({Status::Unavailable, std::move(message)}); }
    // Unavailable with "what: error text", or the time-out text once the deadline has passed.
    void fail(std::string_view what, const GError* error);
    // Worker thread: the deadline source that cancels this job, owned until the job ends.
    void arm(Source deadline_source) { deadline_source_ = std::move(deadline_source); }
    // Worker thread, at the deadline: ends the job as timed out and cancels what is pending.
    void expire();
    // Worker thread: `f` runs once when the job finishes, however it finishes.
    void on_finished(std::function<void()> f) { on_finished_ = std::move(f); }

    bool finished();

    // Caller: waits for the result until `until`; empty when there is none by then.
    std::optional<LookupResult> wait_until(SteadyClock::time_point until);

    std::string timeout_text() const;

private:
    const SecretRequest request_;
    const Cancellable cancellable_;
    const std::chrono::milliseconds timeout_;
    const SteadyClock::time_point deadline_;
    Source deadline_source_;               // worker thread only
    std::function<void()> on_finished_;    // worker thread only

    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    LookupResult result_;
};

// Runs `body` and turns any exception into the job's end, so none crosses a C callback.
template <typename F>
void guarded(Job& job, F&& body) {
    try {
        body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        job.unavailable(std::string("secret store: internal error: ") + e.what());
    } catch (...) {
        job.unavailable("secret store: internal error");
    }
}

// A GAsyncReadyCallback and its user data that run `step(source, result)` once on the worker
// thread, keeping the job alive until then.
template <typename F>
std::pair<GAsyncReadyCallback, gpointer> ready(std::shared_ptr<Job> job, F step) {
    struct Continuation {
        std::shared_ptr<Job> job;
        F step;
    };
    GAsyncReadyCallback cb = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Continuation> c(static_cast<Continuation*>(data));
        guarded(*c->job, [&] { c->step(source, result); });
    };
    return {cb, new Continuation{std::move(job), std::move(step)}};
}

}  // namespace common::secret::detail
