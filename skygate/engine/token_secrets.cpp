#include "skygate/engine/token_secrets.h"

#include "common/json/dump.h"
#include "common/json/parse.h"
#include "common/secret/secret_store.h"

namespace skygate::engine {

namespace {

constexpr std::string_view kSchema = "org.skorvin.cloud.OneDriveToken";

class SecretServiceTokenSecrets : public TokenSecrets {
public:
    explicit SecretServiceTokenSecrets(const std::string& config_dir)
        : attributes_{{"application", "skorvin-cloud"}, {"store", "onedrive-token"}, {"config_dir", config_dir}} {}

    std::optional<nlohmann::ordered_json> load() override {
        auto r = common::secret::lookup(kSchema, attributes_);
        if (!r.outcome.ok() || !r.secret) return std::nullopt;
        auto doc = common::json::parse(*r.secret);
        if (!doc || !doc->is_object()) return std::nullopt;
        return *doc;
    }

    bool replace(const nlohmann::ordered_json& secrets) override {
        if (secrets.empty()) return common::secret::clear(kSchema, attributes_).ok();
        std::string text = common::json::dump_compact(secrets);
        return common::secret::store(kSchema, attributes_, "Skorvin Cloud OneDrive oturumu", text).ok();
    }

    void clear() override { (void)common::secret::clear(kSchema, attributes_); }

private:
    common::secret::Attributes attributes_;
};

}  // namespace

std::shared_ptr<TokenSecrets> secret_service_token_secrets(const std::string& config_dir) {
    return std::make_shared<SecretServiceTokenSecrets>(config_dir);
}

}  // namespace skygate::engine
