/*
 * Keeps header fields in arrival order; lookups return the first field that http::first_header
 * matches, and the fallback overload copies that value or the fallback.
 */
#include "common/net/request.h"

namespace common::net {

void Headers::add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    if (const std::string* value = http::first_header(fields_, name)) return std::string_view(*value);
    return std::nullopt;
}

std::string Headers::get(std::string_view name, std::string_view fallback) const {
    return std::string(get(name).value_or(fallback));
}

}  // namespace common::net
