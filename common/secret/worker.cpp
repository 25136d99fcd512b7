#include "common/secret/worker.h"

#include <pthread.h>
#include <signal.h>

#include <deque>
#include <thread>

#include "common/secret/handoff.h"

namespace common::secret::detail {

namespace {

// How long a caller waits past its deadline for the worker to report the time-out itself
// before it gives up on its own (the worker could be stuck in a call that ignores
// cancellation).
constexpr std::chrono::milliseconds kGrace{250};

// The worker thread and its context live until the process ends: jobs may still be pending
// there after their callers returned, so neither is ever destroyed.
GMainContext* worker_context() {
    static GMainContext* const context = [] {
        GMainContext* ctx = g_main_context_new();
        std::thread([ctx] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals belong to the host's threads
            pthread_setname_np(pthread_self(), "secret-store");
            g_main_context_push_thread_default(ctx);
            for (;;) g_main_context_iteration(ctx, TRUE);
        }).detach();
        return ctx;
    }();
    return context;
}

struct Start {
    std::shared_ptr<Job> job;
    std::function<void(const std::shared_ptr<Job>&)> start;
};

// Jobs run one at a time, in the order they came: two stores of the same name must not both
// find no item and both create one, nor a lookup read between a store's steps. A job that
// times out frees its turn at once; its cancelled calls end on their own.
struct Queue {
    bool busy = false;
    std::deque<std::unique_ptr<Start>> waiting;
};

Queue& queue() {
    static Queue* const q = new Queue;  // worker thread only; never destroyed, like the thread
    return *q;
}

void run_next();

gboolean on_turn_free(gpointer) {
    queue().busy = false;
    run_next();
    return G_SOURCE_REMOVE;
}

void run_next() {
    Queue& q = queue();
    while (!q.busy && !q.waiting.empty()) {
        std::unique_ptr<Start> s = std::move(q.waiting.front());
        q.waiting.pop_front();
        Job& job = *s->job;
        if (job.finished()) continue;  // timed out while it waited
        q.busy = true;
        // The next job starts from the loop, not from inside the finishing one's callback.
        job.on_finished([] {
            Source idle(g_idle_source_new());
            g_source_set_callback(idle.get(), on_turn_free, nullptr, nullptr);
            g_source_attach(idle.get(), g_main_context_get_thread_default());
        });
        guarded(job, [&] { s->start(s->job); });
    }
}

gboolean on_deadline(gpointer data) {
    static_cast<std::shared_ptr<Job>*>(data)->get()->expire();
    return G_SOURCE_REMOVE;
}

gboolean on_submit(gpointer data) {
    taken_over(data);
    std::unique_ptr<Start> s(static_cast<Start*>(data));
    Job& job = *s->job;
    guarded(job, [&] {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(job.deadline() - Job::SteadyClock::now());
        Source deadline(g_timeout_source_new(static_cast<guint>(std::max<long long>(0, left.count()))));
        g_source_set_callback(deadline.get(), on_deadline, new std::shared_ptr<Job>(s->job),
                              [](gpointer p) { delete static_cast<std::shared_ptr<Job>*>(p); });
        g_source_attach(deadline.get(), g_main_context_get_thread_default());
        job.arm(std::move(deadline));
        queue().waiting.push_back(std::move(s));
        run_next();
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

LookupResult run(std::shared_ptr<Job> job, std::function<void(const std::shared_ptr<Job>&)> start) {
    auto until = job->deadline() + kGrace;
    auto* s = new Start{job, std::move(start)};
    handed_over(s);
    g_main_context_invoke(worker_context(), on_submit, s);
    if (auto result = job->wait_until(until)) return std::move(*result);
    return {{Status::Unavailable, job->timeout_text()}, std::nullopt};
}

}  // namespace common::secret::detail
