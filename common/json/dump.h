#pragma once
// JSON text exactly as the interpreter's json.dumps writes it.
//
// Both forms throw std::invalid_argument for a value that cannot be written: NaN or an
// infinity, a string that is not valid UTF-8, or a binary value. They throw before anything
// is returned, so a caller that writes the text somewhere never writes part of a value.
#include <string>

#include <nlohmann/json.hpp>

namespace common::json {

// json.dumps(v, indent=2, ensure_ascii=False): the form of the store files. One member or
// element per line, two spaces per level, "key": value, "{}" and "[]" for empty containers,
// text other than quotes, backslashes and control characters written as is, no newline at
// the end.
std::string dump_store(const nlohmann::ordered_json& v);

// json.dumps(v): the form of request bodies. Separators ", " and ": ", everything outside
// printable ASCII as lower-case \uXXXX escapes (a surrogate pair beyond the BMP).
std::string dump_compact(const nlohmann::ordered_json& v);

}  // namespace common::json
