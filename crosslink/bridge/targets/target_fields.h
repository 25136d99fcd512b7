#pragma once
// The nine fields of a storage target, in record order, as the target file names them.
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace crosslink::targets {

inline constexpr std::array<std::string_view, 9> kFieldNames{
    "id", "name", "provider", "host_or_path", "port", "username", "secret_or_token", "remote_root", "extra_json"};
inline constexpr std::size_t kRequiredFields = 4;  // id, name, provider, host_or_path
inline constexpr std::string_view kSecretField = "secret_or_token";

// True when `item` can make a target record: an object whose keys are all field names and
// that holds the four required ones.
bool is_target_object(const nlohmann::ordered_json& item);

// An empty secret: absent, null or the empty string.
bool secret_is_empty(const nlohmann::ordered_json& target);

}  // namespace crosslink::targets
