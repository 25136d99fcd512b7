#pragma once
// JSON values written out as the interpreter shows the decoded value: str() and repr().
#include <string>

#include <nlohmann/json.hpp>

namespace common::json {

// repr() of the decoded value: {'a': 1, 'b': None, 'c': True, 'd': 'x'}.
std::string py_repr(const nlohmann::ordered_json& v);
// str() of the decoded value: the text itself for a string, else its repr().
std::string py_str(const nlohmann::ordered_json& v);

}  // namespace common::json
