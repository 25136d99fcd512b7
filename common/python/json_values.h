#pragma once
// JSON values of the core to and from the interpreter's objects, as the json module maps them.
// Call with the GIL held; errors are the interpreter's exceptions (pybind11::error_already_set
// and its kin).
#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

namespace common::py {

pybind11::object json_to_python(const nlohmann::ordered_json& v);

// json.dumps' view of an object: dicts (keys str, int, float, bool or None), lists, tuples,
// str, int, float, bool, None. Anything else raises TypeError; NaN and infinities ValueError;
// a container holding itself ValueError("Circular reference detected"); containers nested
// more than 500 deep RecursionError. Nothing is changed before such a refusal.
nlohmann::ordered_json python_to_json(pybind11::handle obj);

// A decoded JSON value as a lenient reader sees it. Values outside JSON's types (bytes,
// objects, integers beyond 64 bits, text that is not valid Unicode) become null, and keys
// that are not text are skipped, so that the reader gives those members their defaults.
// Never raises.
nlohmann::ordered_json lenient_json(pybind11::handle obj);

}  // namespace common::py
