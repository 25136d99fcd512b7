#include "skygate/engine/settings_store.h"

#include <stdexcept>

#include "common/fs/paths.h"
#include "common/json/store.h"
#include "common/text/unicode.h"

namespace skygate::engine {

Json default_settings(const SettingsDefaults& d) {
    std::string home = common::fs::home_dir();
    Json m = Json::object();
    m["client_id"] = d.client_id;
    m["redirect_uri"] = d.redirect_uri;
    m["default_local_dir"] = home;
    m["default_backup_local_dir"] = common::fs::join(home, "OneDrive_Skorvin_Yedek");
    m["chunk_size_mb"] = 5;
    return m;
}

void merge_settings(Json& map, const Json& update) {
    if (!update.is_object()) throw std::invalid_argument("settings must be a mapping of names to values");
    for (auto it = update.begin(); it != update.end(); ++it) map[it.key()] = it.value();
}

Json load_settings(const std::string& path, const SettingsDefaults& d) {
    Json map = default_settings(d);
    auto doc = common::json::load_json_file(path);
    if (doc && doc->is_object()) merge_settings(map, *doc);
    return map;
}

SettingsStore::SettingsStore(std::string path, SettingsDefaults defaults)
    : path_(std::move(path)), defaults_(std::move(defaults)), map_(load_settings(path_, defaults_)) {}

Json SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return map_;
}

std::optional<Json> SettingsStore::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> SettingsStore::trimmed_text(std::string_view key, std::string_view fallback) const {
    auto v = get(key);
    if (!v) return std::string(common::text::strip(fallback));
    if (!v->is_string()) return std::nullopt;
    return std::string(common::text::strip(v->get_ref<const std::string&>()));
}

std::string SettingsStore::text_or(std::string_view key, const std::string& fallback) const {
    auto value = trimmed_text(key, fallback);
    if (!value || value->empty()) return fallback;
    return *value;
}

void SettingsStore::save(const Json& update) {
    std::lock_guard writing(write_mutex_);
    Json merged;
    {
        std::lock_guard lock(mutex_);
        merge_settings(map_, update);
        merged = map_;
    }
    common::json::save_json_file(path_, merged);
}

}  // namespace skygate::engine
