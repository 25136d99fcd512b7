#pragma once
// The engine's settings map and its file "settings.json": five keys with defaults first,
// then whatever the file or a save added, in the order they came.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace skygate::engine {

using Json = nlohmann::ordered_json;

struct SettingsDefaults {
    std::string client_id;
    std::string redirect_uri;
};

// The five defaults for the home folder of the moment.
Json default_settings(const SettingsDefaults& d);
// Lays the members of `update` over `map`: a known key keeps its place, a new one is appended.
void merge_settings(Json& map, const Json& update);
// _load_settings: the defaults with the file's object laid over them. A file that is missing,
// unreadable, not JSON or not an object leaves the defaults (a JSON array counts as
// malformed too); only an error of the existence test other than absence throws.
Json load_settings(const std::string& path, const SettingsDefaults& d);

class SettingsStore {
public:
    SettingsStore(std::string path, SettingsDefaults defaults);

    Json snapshot() const;
    std::optional<Json> get(std::string_view key) const;
    // A text setting with white space trimmed; `fallback` when the key is absent.
    // nullopt when the value is not text.
    std::optional<std::string> trimmed_text(std::string_view key, std::string_view fallback) const;
    // The text setting trimmed, or `fallback` when it is absent, not text or empty after
    // trimming: how the sign-in flows and the refresh read client_id and redirect_uri.
    std::string text_or(std::string_view key, const std::string& fallback) const;
    // save_settings: merges `update` (an object) and rewrites the whole file atomically. A
    // write failure throws after the merge; the running engine keeps the merged values.
    void save(const Json& update);
    const std::string& path() const { return path_; }
    const SettingsDefaults& defaults() const { return defaults_; }

private:
    std::string path_;
    SettingsDefaults defaults_;
    // `write_mutex_` keeps two saves from interleaving (held across merge and rewrite);
    // `mutex_` guards the map itself and is held only for a merge or a lookup, so readers
    // never wait for a file write and never meet a half-merged map.
    std::mutex write_mutex_;
    mutable std::mutex mutex_;
    Json map_;
};

}  // namespace skygate::engine
