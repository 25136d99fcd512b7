#pragma once
// The attributes that name one secret inside a schema, e.g. {"account", "a@b"}, {"drive", "x"}.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace common::secret {

struct Attributes {
    std::vector<std::pair<std::string, std::string>> pairs;

    Attributes() = default;
    Attributes(std::initializer_list<std::pair<std::string, std::string>> list) : pairs(list) {}

    Attributes& add(std::string name, std::string value) {
        pairs.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

}  // namespace common::secret
