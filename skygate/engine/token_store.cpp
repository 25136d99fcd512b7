#include "skygate/engine/token_store.h"

#include <cmath>
#include <stdexcept>

#include "common/fs/files.h"
#include "common/json/parse.h"
#include "common/json/store.h"
#include "common/text/numbers.h"

namespace skygate::engine {

namespace {

constexpr const char* kSecretKeys[] = {"access_token", "refresh_token"};

bool is_secret(std::string_view key) { return key == kSecretKeys[0] || key == kSecretKeys[1]; }

const char* type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "NoneType";
        case Json::value_t::array: return "list";
        case Json::value_t::object: return "dict";
        default: return "object";
    }
}

}  // namespace

double expires_in_seconds(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) throw std::invalid_argument("cannot convert float infinity or NaN to integer");
        // The whole part stays a double: a lifetime beyond 64 bits (1e300) is no overflow.
        return std::trunc(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (auto n = common::text::parse_int(s)) return static_cast<double>(*n);
        throw std::invalid_argument("invalid literal for int() with base 10: '" + s + "'");
    }
    throw std::domain_error(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                            type_name(v) + "'");
}

TokenStore::TokenStore(std::string path, std::shared_ptr<TokenSecrets> secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)) {
    install(std::make_shared<const Json>(read()));
}

TokenMap TokenStore::current() const {
    std::lock_guard lock(map_mutex_);
    return map_;
}

void TokenStore::install(TokenMap map) {
    std::lock_guard lock(map_mutex_);
    map_ = std::move(map);
}

Json TokenStore::read() const {
    std::lock_guard lock(mutex_);
    auto doc = common::json::load_json_file(path_);
    if (!doc || !doc->is_object()) return Json::object();
    Json map = std::move(*doc);
    bool lacks = false;
    for (const char* k : kSecretKeys) lacks = lacks || !map.contains(k);
    if (lacks) {
        if (auto stored = secrets_->load()) {
            for (const char* k : kSecretKeys) {
                if (!map.contains(k) && stored->contains(k)) map[k] = (*stored)[k];
            }
        }
    }
    return map;
}

void TokenStore::save(Json token_data, double now) {
    std::lock_guard lock(mutex_);
    save_locked(std::move(token_data), now);
}

bool TokenStore::save_if_current(const TokenMap& expected, Json token_data, double now) {
    std::lock_guard lock(mutex_);
    if (current() != expected) return false;
    save_locked(std::move(token_data), now);
    return true;
}

void TokenStore::save_locked(Json token_data, double now) {
    if (!token_data.is_object()) throw std::invalid_argument("token data must be a mapping");
    if (token_data.contains("expires_in") && !token_data.contains("expires_at")) {
        const double lifetime = expires_in_seconds(token_data["expires_in"]);
        token_data["expires_at"] = now + lifetime - 60.0;
    }
    auto installed = std::make_shared<const Json>(std::move(token_data));
    install(installed);
    write_locked(*installed);
}

void TokenStore::write_locked(const Json& map) {
    Json secrets = Json::object();
    Json rest = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (is_secret(it.key())) {
            secrets[it.key()] = it.value();
        } else {
            rest[it.key()] = it.value();
        }
    }
    // Every save that reaches the credential store replaces both secrets (or deletes the
    // entry), so no older refresh token is left there to be joined back in at the next load.
    bool stored = secrets_->replace(secrets);
    common::json::save_json_file(path_, stored ? rest : map, /*owner_only=*/true);
}

void TokenStore::logout() {
    std::lock_guard lock(mutex_);
    install(std::make_shared<const Json>(Json::object()));
    bool present = false;
    try {
        present = common::fs::exists(path_);
    } catch (...) {
        secrets_->clear();  // the secrets go whatever happens to the file
        throw;
    }
    if (present) {
        try {
            common::fs::remove_file(path_);
        } catch (const std::exception&) {
            // A sign-out that cannot delete the file still empties the map.
        }
    }
    secrets_->clear();
}

bool TokenStore::is_authenticated() const {
    TokenMap m = current();
    for (const char* k : kSecretKeys) {
        auto it = m->find(k);
        if (it != m->end() && common::json::is_truthy(*it)) return true;
    }
    return false;
}

}  // namespace skygate::engine
