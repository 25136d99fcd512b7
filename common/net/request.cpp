#include "common/net/request.h"

#include <algorithm>

namespace common::net {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace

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
