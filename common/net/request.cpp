#include "common/net/request.h"

#include "common/text/ascii.h"

namespace common::net {
using text::same_name;

void Headers::add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const HeaderField& f : fields_) {
        if (same_name(f.name, name)) return std::string_view(f.value);
    }
    return std::nullopt;
}

std::string Headers::get(std::string_view name, std::string_view fallback) const {
    return std::string(get(name).value_or(fallback));
}

}  // namespace common::net
