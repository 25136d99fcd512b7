#pragma once
// One call's input in libsecret's terms, checked and built on the caller's thread and only
// read after that.
#include <string>
#include <string_view>

#include "common/secret/attributes.h"
#include "common/secret/handles.h"

namespace common::secret::detail {

struct SecretRequest {
    std::string schema_name;
    Attributes attributes;
    Schema schema;         // a schema with exactly these attribute names, all strings
    HashTable table;       // name -> value, as libsecret takes them
    std::string label;     // store only
    Value secret;          // store only
};

// Throws std::invalid_argument for input the Secret Service cannot take (see secret_store.h).
SecretRequest make_request(std::string_view schema, const Attributes& attributes);
SecretRequest make_store_request(std::string_view schema, const Attributes& attributes,
                           std::string_view label, std::string_view secret_text);

// True when the item carries exactly the request's attributes (plus the schema name
// attribute that libsecret adds), no more and no fewer.
bool matches_exactly(SecretItem* item, const SecretRequest& request);

}  // namespace common::secret::detail
