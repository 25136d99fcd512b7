#pragma once
// Owning handles for the GLib and libsecret objects this folder uses. Each one frees its C
// object exactly once, moves but never copies, and hands the raw pointer to C calls.
#include <glib.h>
// The D-Bus path functions of libsecret (searching for item paths, making an item from its
// path) count as unstable API; they have not changed in years and avoid bugs of the
// higher-level search.
#ifndef SECRET_API_SUBJECT_TO_CHANGE
#define SECRET_API_SUBJECT_TO_CHANGE
#endif
#include <libsecret/secret.h>

#include <utility>

namespace common::secret {

// One owning handle type per C type: `Free` is that type's release function.
template <typename T, void (*Free)(T*)>
class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(T* p) noexcept : p_(p) {}
    Handle(Handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T* release() noexcept { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) noexcept {
        if (T* old = std::exchange(p_, p)) Free(old);
    }
    // For C out-parameters: frees what is held and lends the slot.
    T** out() noexcept {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

namespace detail {
template <typename T>
inline void unref_object(T* p) { g_object_unref(p); }
inline void free_string(gchar* s) { g_free(s); }
inline void free_strv(gchar** v) { g_strfreev(v); }
inline void unref_value(SecretValue* v) { secret_value_unref(v); }
}  // namespace detail

// A GObject-derived instance (SecretService, SecretCollection, SecretItem, GCancellable).
template <typename T>
using Object = Handle<T, detail::unref_object<T>>;

// A new owning reference to an object someone else holds.
template <typename T>
Object<T> ref_object(T* p) {
    return Object<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

using GlibError = Handle<GError, g_error_free>;
using String = Handle<gchar, detail::free_string>;
using Paths = Handle<gchar*, detail::free_strv>;  // a NULL-terminated array of object paths
using HashTable = Handle<GHashTable, g_hash_table_unref>;
using Value = Handle<SecretValue, detail::unref_value>;
using Schema = Handle<SecretSchema, secret_schema_unref>;
using MainContext = Handle<GMainContext, g_main_context_unref>;
using Source = Handle<GSource, g_source_unref>;

using Service = Object<SecretService>;
using Collection = Object<SecretCollection>;
using Item = Object<SecretItem>;
using Cancellable = Object<GCancellable>;

}  // namespace common::secret
