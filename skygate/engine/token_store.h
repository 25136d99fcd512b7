#pragma once
// The token map and its rest: "onedrive_token.json" (owner-only) plus the two secrets in
// the credential store when one is available.
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "skygate/engine/token_secrets.h"

namespace skygate::engine {

using Json = nlohmann::ordered_json;
using TokenMap = std::shared_ptr<const Json>;

// expires_in read as a whole number of seconds (int() of the value), as a double: a float
// keeps its whole part however large it is. Throws std::invalid_argument or
// std::domain_error (for null, lists, maps) with the interpreter's message.
double expires_in_seconds(const Json& value);

class TokenStore {
public:
    TokenStore(std::string path, std::shared_ptr<TokenSecrets> secrets);

    // The installed map; nobody changes it in place.
    TokenMap current() const;
    // _load_tokens: the file's object joined with the stored secrets it lacks; empty for a
    // missing, unreadable or malformed file.
    Json read() const;
    // _save_tokens: adds expires_at when due, installs the map, writes its rest. `now` is
    // the current time in epoch seconds.
    void save(Json token_data, double now);
    // The same, but only while the installed map is still `expected`: a refresh that ends
    // after a sign-out or a new sign-in does not put the old tokens back. False when it did
    // not store.
    bool save_if_current(const TokenMap& expected, Json token_data, double now);
    void logout();
    bool is_authenticated() const;

private:
    void save_locked(Json token_data, double now);
    void install(TokenMap map);
    void write_locked(const Json& map);

    std::string path_;
    std::shared_ptr<TokenSecrets> secrets_;
    // Writers (save, logout) and _load_tokens hold `mutex_` across their file and credential-
    // store work; the installed map is swapped under `map_mutex_` alone, so readers never wait
    // for that work.
    mutable std::mutex mutex_;
    mutable std::mutex map_mutex_;
    TokenMap map_;
};

}  // namespace skygate::engine
