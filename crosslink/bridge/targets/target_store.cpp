#include "crosslink/bridge/targets/target_store.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "common/fs/file_lock.h"
#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/json/dump.h"
#include "common/json/store.h"
#include "crosslink/bridge/targets/target_fields.h"

namespace crosslink::targets {

namespace {

using Json = nlohmann::ordered_json;
using SecretMap = std::map<std::string, std::string>;

std::mutex& process_lock() {
    static std::mutex m;
    return m;
}

// The store's lock: the process-wide mutex, then the lock file beside the target file that
// every process takes (the target file and the secrets file are replaced one after the other,
// so a load in another process must never fall between them). A load where no lock file can
// be made (a read-only or missing configuration folder) goes on without one: no save can
// happen there either.
class StoreLock {
public:
    StoreLock(const std::string& targets_file, bool saving) : hold_(process_lock()) {
        try {
            across_.emplace(targets_file);
        } catch (const common::OsError&) {
            if (saving) throw;
        }
    }

private:
    std::lock_guard<std::mutex> hold_;
    std::optional<common::fs::FileLock> across_;
};

// A store file's value; nothing also when testing whether it exists fails.
std::optional<Json> value_or_nothing(const std::string& path) {
    try {
        return common::json::load_json_file(path);
    } catch (const common::OsError&) {
        return std::nullopt;
    }
}

// The members of the secrets file; an unreadable or malformed one counts as empty.
SecretMap read_secret_file(const std::string& path) {
    SecretMap out;
    std::optional<Json> v = value_or_nothing(path);
    if (!v || !v->is_object()) return out;
    for (const auto& [id, secret] : v->items()) {
        if (secret.is_string()) out[id] = secret.get<std::string>();
    }
    return out;
}

void write_secret_file(const std::string& path, const SecretMap& secrets) {
    if (secrets.empty()) {
        common::fs::remove_file(path);
        return;
    }
    Json v = Json::object();
    for (const auto& [id, secret] : secrets) v[id] = secret;
    common::fs::write_file_atomic(path, common::json::dump_store(v), true);
}

// The ids the target file lists now (text ids only); nothing when it cannot be read.
std::set<std::string> stored_ids(const std::string& path) {
    std::set<std::string> ids;
    std::optional<Json> v = value_or_nothing(path);
    if (!v || !v->is_array()) return ids;
    for (const auto& item : *v) {
        if (item.is_object() && item.contains("id") && item["id"].is_string()) ids.insert(item["id"].get<std::string>());
    }
    return ids;
}

const std::string* text_id(const Json& target) {
    auto it = target.find("id");
    if (it == target.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

TargetStore::TargetStore(std::string targets_file, std::shared_ptr<TargetSecrets> secrets)
    : targets_file_(std::move(targets_file)),
      secrets_file_(common::fs::join(common::fs::parent_of(targets_file_), "multicloud_secrets.json")),
      secrets_(std::move(secrets)) {}

std::vector<Json> TargetStore::load() {
    StoreLock lock(targets_file_, false);
    std::vector<Json> out;
    std::optional<Json> file = common::json::load_json_file(targets_file_);
    if (!file || !file->is_array()) return out;
    SecretMap kept;
    bool kept_read = false;
    bool service_down = false;
    for (const Json& item : *file) {
        if (!is_target_object(item)) break;
        Json target = item;
        const std::string* id = text_id(target);
        if (secret_is_empty(target) && id != nullptr) {
            if (!kept_read) {
                kept = read_secret_file(secrets_file_);
                kept_read = true;
            }
            if (auto it = kept.find(*id); it != kept.end()) {
                target[std::string(kSecretField)] = it->second;
            } else if (!service_down) {
                common::secret::LookupResult r;
                try {
                    r = secrets_->lookup(*id);
                } catch (const std::invalid_argument&) {
                    break;  // an id the Secret Service cannot name: the item fails
                }
                if (r.outcome.ok() && r.secret) {
                    target[std::string(kSecretField)] = *r.secret;
                } else if (r.outcome.status == common::secret::Status::Unavailable) {
                    service_down = true;
                }
            }
        }
        out.push_back(std::move(target));
    }
    return out;
}

void TargetStore::save(const std::vector<Json>& targets) {
    Json file = Json::array();
    std::set<std::string> ids;
    for (const Json& t : targets) {
        if (!secret_is_empty(t)) {
            // Such a secret could be kept nowhere: refused before anything is written.
            if (!t[std::string(kSecretField)].is_string()) throw std::invalid_argument("secret_or_token must be text");
            if (text_id(t) == nullptr) throw std::invalid_argument("a target with a secret needs a text id");
        }
        Json stored = t;
        stored[std::string(kSecretField)] = "";
        file.push_back(std::move(stored));
        if (const std::string* id = text_id(t)) ids.insert(*id);
    }
    const std::string text = common::json::dump_store(file);  // throws before anything is written

    StoreLock lock(targets_file_, true);
    const std::set<std::string> before = stored_ids(targets_file_);
    const SecretMap kept_before = read_secret_file(secrets_file_);
    SecretMap kept = kept_before;
    bool service_down = false;
    for (const Json& t : targets) {
        const std::string* id = text_id(t);
        if (id == nullptr) continue;
        if (secret_is_empty(t)) {
            kept.erase(*id);
            if (!service_down && secrets_->clear(*id).status == common::secret::Status::Unavailable) service_down = true;
            continue;
        }
        const std::string& secret = t[std::string(kSecretField)].get_ref<const std::string&>();
        if (!service_down && secrets_->store(*id, secret).ok()) {
            kept.erase(*id);
        } else {
            service_down = true;
            kept[*id] = secret;
        }
    }
    // The secrets are safe before the target file stops holding them.
    if (kept != kept_before) write_secret_file(secrets_file_, kept);
    common::fs::write_file_atomic(targets_file_, text, true);
    (void)::chmod(targets_file_.c_str(), 0600);

    // Secrets of ids that are gone, once the file no longer lists them.
    SecretMap remaining;
    for (const auto& [id, secret] : kept) {
        if (ids.count(id)) remaining.emplace(id, secret);
    }
    if (remaining != kept) write_secret_file(secrets_file_, remaining);
    for (const std::string& id : before) {
        if (ids.count(id) || service_down) continue;
        if (secrets_->clear(id).status == common::secret::Status::Unavailable) service_down = true;
    }
}

}  // namespace crosslink::targets
