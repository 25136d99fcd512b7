/*
 * Tests parsed JSON against the target field list. Unknown keys are checked before the required
 * ones.
 */
#include "crosslink/bridge/targets/target_fields.h"

#include <algorithm>

namespace crosslink::targets {

bool is_target_object(const nlohmann::ordered_json& item) {
    if (!item.is_object()) return false;
    for (const auto& [key, value] : item.items()) {
        if (std::find(kFieldNames.begin(), kFieldNames.end(), key) == kFieldNames.end()) return false;
    }
    for (std::size_t i = 0; i < kRequiredFields; ++i) {
        // The required fields are the first kRequiredFields names, so the order of kFieldNames
        // matters.
        if (!item.contains(std::string(kFieldNames[i]))) return false;
    }
    return true;
}

bool secret_is_empty(const nlohmann::ordered_json& target) {
    auto it = target.find(std::string(kSecretField));
    if (it == target.end() || it->is_null()) return true;
    // A secret of another JSON type, such as a number, is not empty.
    return it->is_string() && it->get_ref<const std::string&>().empty();
}

}  // namespace crosslink::targets
