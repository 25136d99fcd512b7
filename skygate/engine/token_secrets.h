#pragma once
// Where the two token secrets (access and refresh token) rest when a credential store is
// available: the desktop's Secret Service, in one entry per configuration folder.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace skygate::engine {

class TokenSecrets {
public:
    virtual ~TokenSecrets() = default;
    // The stored secrets as an object holding "access_token" and/or "refresh_token";
    // nullopt when there are none or the store cannot be reached.
    virtual std::optional<nlohmann::ordered_json> load() = 0;
    // Replaces the entry with exactly these secrets (an object with zero, one or both);
    // with none the entry is deleted. False when the store is not available.
    virtual bool replace(const nlohmann::ordered_json& secrets) = 0;
    // Deletes the entry; failures are ignored.
    virtual void clear() = 0;
};

// No credential store: everything goes into the owner-only token file.
class NoTokenSecrets : public TokenSecrets {
public:
    std::optional<nlohmann::ordered_json> load() override { return std::nullopt; }
    bool replace(const nlohmann::ordered_json&) override { return false; }
    void clear() override {}
};

// The Secret Service entry of one configuration folder: two configuration folders (two
// users, or a test and a real profile) never share an entry.
std::shared_ptr<TokenSecrets> secret_service_token_secrets(const std::string& config_dir);

}  // namespace skygate::engine
