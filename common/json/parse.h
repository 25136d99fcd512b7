#pragma once
// JSON text read as the interpreter's json.loads reads it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace common::json {

// json.loads(text): any JSON value with white space (space, tab, CR, LF) around it, NaN,
// Infinity and -Infinity included. An object keeps its members in text order; a key given
// twice keeps its first place and takes its last value.
//
// On failure the error text is the interpreter's, e.g. "Expecting value: line 1 column 1
// (char 0)" (positions count code points). Where the interpreter would go on but the value
// type cannot, it fails too: invalid UTF-8, a \u escape of a lone surrogate. An integer
// beyond 64 bits is read as a float.
Result<nlohmann::ordered_json, std::string> parse(std::string_view text);

// The body of an HTTP reply read as JSON, as parse() reads it; a body that is not UTF-8 fails
// with "'utf-8' codec can't decode the reply body".
Result<nlohmann::ordered_json, std::string> parse_reply(std::string_view body);

// Python truthiness: null, false, 0, 0.0, "", [] and {} are false; everything else is true.
bool is_truthy(const nlohmann::ordered_json& v);

}  // namespace common::json
