#pragma once
// Where the secrets of storage targets are kept: the desktop's Secret Service, one entry per
// target id, marked as this system's and as belonging to one configuration folder (two
// configuration folders never share entries). Every call returns within the Secret
// Service's bound (common/secret, 3 s); secret texts never appear in a message.
#include <memory>
#include <string>

#include "common/secret/secret_store.h"

namespace crosslink::targets {

class TargetSecrets {
public:
    virtual ~TargetSecrets() = default;
    virtual common::secret::LookupResult lookup(const std::string& id) = 0;
    // Creates or replaces the entry of `id`.
    virtual common::secret::Outcome store(const std::string& id, const std::string& secret) = 0;
    // Removes the entry of `id` (Ok also when there was none).
    virtual common::secret::Outcome clear(const std::string& id) = 0;
};

// The Secret Service entries of the targets of `config_dir`.
std::shared_ptr<TargetSecrets> secret_service_target_secrets(const std::string& config_dir);

}  // namespace crosslink::targets
