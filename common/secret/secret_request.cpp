#include "common/secret/secret_request.h"

#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace common::secret::detail {

namespace {

// libsecret adds this attribute itself, holding the schema name.
constexpr const char* kSchemaAttribute = "xdg:schema";
// SecretSchema holds at most this many attributes.
constexpr std::size_t kMaxAttributes = 32;

// libsecret registers its enumeration types without a lock: two threads that ask for one of
// them first at the same time can leave it unregistered for good, and every schema made after
// that is broken. So all of them are registered once, before any other use.
void register_types() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (GType t : {SECRET_TYPE_BACKEND_FLAGS, SECRET_TYPE_COLLECTION_FLAGS, SECRET_TYPE_COLLECTION_CREATE_FLAGS,
                        SECRET_TYPE_ITEM_FLAGS, SECRET_TYPE_ITEM_CREATE_FLAGS, SECRET_TYPE_SCHEMA_ATTRIBUTE_TYPE,
                        SECRET_TYPE_SCHEMA_FLAGS, SECRET_TYPE_SCHEMA_TYPE, SECRET_TYPE_SERVICE_FLAGS, SECRET_TYPE_ERROR,
                        SECRET_TYPE_SEARCH_FLAGS})
            g_type_ensure(t);
    });
}

void require_text(std::string_view s, const char* what) {
    if (s.find('\0') != std::string_view::npos || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        throw std::invalid_argument(std::string("secret store: ") + what + " is not UTF-8 text without NUL");
}

}  // namespace

SecretRequest make_request(std::string_view schema, const Attributes& attributes) {
    register_types();
    require_text(schema, "the schema name");
    if (schema.empty()) throw std::invalid_argument("secret store: empty schema name");
    if (attributes.pairs.size() > kMaxAttributes)
        throw std::invalid_argument("secret store: more than 32 attributes");

    SecretRequest r;
    r.schema_name = std::string(schema);
    r.attributes = attributes;

    HashTable types(g_hash_table_new(g_str_hash, g_str_equal));
    r.table.reset(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    std::unordered_set<std::string_view> seen;
    for (const auto& [name, value] : r.attributes.pairs) {
        require_text(name, "an attribute name");
        require_text(value, "an attribute value");
        if (name.empty()) throw std::invalid_argument("secret store: empty attribute name");
        if (name == kSchemaAttribute)
            throw std::invalid_argument("secret store: the attribute name xdg:schema is reserved");
        if (!seen.insert(name).second)
            throw std::invalid_argument("secret store: attribute " + name + " given twice");
        // The schema copies the names it is given; the attribute table owns its copies.
        g_hash_table_insert(types.get(), const_cast<char*>(name.c_str()),
                            GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
        g_hash_table_insert(r.table.get(), g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    r.schema.reset(secret_schema_newv(r.schema_name.c_str(), SECRET_SCHEMA_NONE, types.get()));
    return r;
}

SecretRequest make_store_request(std::string_view schema, const Attributes& attributes,
                           std::string_view label, std::string_view secret_text) {
    require_text(label, "the label");
    SecretRequest r = make_request(schema, attributes);
    r.label = std::string(label);
    r.secret.reset(secret_value_new(secret_text.data(), static_cast<gssize>(secret_text.size()), "text/plain"));
    return r;
}

bool matches_exactly(SecretItem* item, const SecretRequest& request) {
    HashTable have(secret_item_get_attributes(item));
    if (!have) return false;
    std::size_t expected = request.attributes.pairs.size();
    auto* schema = static_cast<const char*>(g_hash_table_lookup(have.get(), kSchemaAttribute));
    if (schema) {
        if (request.schema_name != schema) return false;
        ++expected;
    }
    if (g_hash_table_size(have.get()) != expected) return false;
    for (const auto& [name, value] : request.attributes.pairs) {
        auto* v = static_cast<const char*>(g_hash_table_lookup(have.get(), name.c_str()));
        if (!v || value != v) return false;
    }
    return true;
}

}  // namespace common::secret::detail
