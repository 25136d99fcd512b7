/*
 * Implements TargetSecrets over common::secret. Each call builds the same attributes from fixed
 * application and store tags, the configuration folder given at creation and the target id, so
 * entries of different configuration folders never match.
 */
#include "crosslink/bridge/targets/target_secrets.h"

namespace crosslink::targets {

namespace {

constexpr std::string_view kSchema = "org.skorvin.cloud.StorageTarget";

class SecretServiceTargetSecrets : public TargetSecrets {
public:
    explicit SecretServiceTargetSecrets(std::string config_dir) : config_dir_(std::move(config_dir)) {}

    common::secret::LookupResult lookup(const std::string& id) override {
        return common::secret::lookup(kSchema, attributes(id));
    }
    common::secret::Outcome store(const std::string& id, const std::string& secret) override {
        // The keyring label names only the target id; the secret is passed separately and never
        // enters it.
        return common::secret::store(kSchema, attributes(id), "Skorvin Cloud depolama hedefi: " + id, secret);
    }
    common::secret::Outcome clear(const std::string& id) override {
        return common::secret::clear(kSchema, attributes(id));
    }

private:
    common::secret::Attributes attributes(const std::string& id) const {
        return {{"application", "skorvin-cloud"}, {"store", "storage-target"}, {"config_dir", config_dir_},
                {"target_id", id}};
    }

    std::string config_dir_;
};

}  // namespace

std::shared_ptr<TargetSecrets> secret_service_target_secrets(const std::string& config_dir) {
    return std::make_shared<SecretServiceTargetSecrets>(config_dir);
}

}  // namespace crosslink::targets
