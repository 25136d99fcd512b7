#pragma once
// Plain value records made with the interpreter's dataclass machinery: positional and keyword
// construction with defaults, mutable fields, equality within one record type, no ordering,
// no hash, a text form naming the record and its fields. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <vector>

namespace common::py {

struct RecordField {
    const char* name;
    const char* type;                  // a builtin type name: "str", "int", "float", "bool"
    pybind11::object default_value{};  // null handle: required
    bool in_text_form = true;          // false: left out of the record's text form
};

// A new record class `name` of module `module`; `ns` adds members (properties, methods).
pybind11::object make_record_class(const char* name, const char* module, const std::vector<RecordField>& fields,
                                   pybind11::dict ns);

}  // namespace common::py
