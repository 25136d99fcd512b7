#pragma once
// A job handed to the worker thread through GLib's main-context queue is published with
// GLib's own locks, which a ThreadSanitizer build cannot see (GLib is not instrumented and
// locks with futexes). These two calls tell it about that hand-over, so that the worker's
// reads of what the caller wrote before submitting are known to be ordered; in every other
// build they are empty.
#if defined(__SANITIZE_THREAD__)
#define COMMON_SECRET_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define COMMON_SECRET_TSAN 1
#endif
#endif

#ifdef COMMON_SECRET_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace common::secret::detail {

// Caller, before handing `p` over.
inline void handed_over(void* p) noexcept {
#ifdef COMMON_SECRET_TSAN
    __tsan_release(p);
#else
    (void)p;
#endif
}

// Worker, on taking `p`.
inline void taken_over(void* p) noexcept {
#ifdef COMMON_SECRET_TSAN
    __tsan_acquire(p);
#else
    (void)p;
#endif
}

}  // namespace common::secret::detail
