#pragma once
// The storage-target file ("multicloud_targets.json" in the configuration folder) and the
// secrets that belong to its targets.
//
// The file is a JSON array with one object per target holding the nine fields in record
// order, in the store form of common/json (json.dumps(indent=2, ensure_ascii=False)), always
// with an empty "secret_or_token". The file is written whole (a temporary file renamed over
// it), owner-only from its creation.
//
// Secrets: each non-empty secret goes to the Secret Service under its target's id. When the
// Secret Service cannot be reached, secrets go to an owner-only secrets file beside the
// target file (a JSON object of id to secret, written the same way) instead; loading fills an
// empty secret from that file first, then from the Secret Service. A secret is never dropped
// and never written into the target file. A save removes the secrets (entries and secrets-file
// members) of ids that are no longer in its list.
//
// One lock guards the files, within the process and across processes (a lock file beside the
// target file, ".multicloud_targets.json.lock"): a load never sees a save half done, here or
// in another process (a new target file with the old secrets file), and two saves never
// interleave. Both calls block (disk, Secret Service, another process's save): call them
// without holding the GIL.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crosslink/bridge/targets/target_secrets.h"

namespace crosslink::targets {

class TargetStore {
public:
    // `targets_file` lies in the configuration folder; the secrets file is
    // "multicloud_secrets.json" beside it.
    TargetStore(std::string targets_file, std::shared_ptr<TargetSecrets> secrets);

    // The targets of the file, in file order, each an object of the keys its item had, with an
    // empty secret filled from where it is kept. A missing, unreadable or malformed file gives
    // an empty list; a bad item ends the list before it. An error while testing whether the
    // file exists, other than its absence, throws common::OsError.
    std::vector<nlohmann::ordered_json> load();

    // Writes `targets` (objects of the nine fields in record order) as the whole list. A value
    // that has no JSON form throws std::invalid_argument before anything is written; a
    // file-system error (the lock file's included) throws common::OsError, leaving the target
    // file as it was.
    void save(const std::vector<nlohmann::ordered_json>& targets);

    const std::string& secrets_file() const { return secrets_file_; }

private:
    std::string targets_file_;
    std::string secrets_file_;
    std::shared_ptr<TargetSecrets> secrets_;
};

}  // namespace crosslink::targets
