#pragma once
// Plain value records made with the interpreter's dataclass machinery: positional and keyword
// construction with defaults, mutable fields, equality within one record type, no ordering,
// no hash, a text form naming the record and its fields. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Makes records of one record class without a call of its constructor per record: the
// instance comes from the class's __new__ and each field is stored straight into the
// instance's attributes, in field order, as the constructor would store it.
//
// A record whose values are all texts, numbers and the like (objects that refer to no other
// object) can be part of no reference cycle, so it is kept out of the cycle collector's
// walks, as the interpreter does with its own tuples and dictionaries of such values: the
// collector would otherwise walk every record of a large listing again and again. The
// maker gives the class a __setattr__ that hands such a record back to the collector as
// soon as an attribute is set to an object that may refer to others.
class RecordMaker {
public:
    // Replaces the class's __setattr__ (see above): one maker per class.
    RecordMaker(pybind11::handle cls, const std::vector<RecordField>& fields);

    // A record of the field values in field order. Takes over the references in `values`
    // (a null one means a Python error is set, which is then raised).
    pybind11::object make(PyObject* const* values, std::size_t count) const;

private:
    PyTypeObject* type_;
    std::vector<pybind11::object> names_;  // interned
    pybind11::tuple no_arguments_;
};

// A new text object of UTF-8 bytes (a new reference; null with a Python error set).
PyObject* new_text(std::string_view utf8);

// Values shared by every record that holds the same one (category names, media types, picture
// sizes): each made once, for the first `limit` distinct texts and numbers; later ones are made
// anew. Returns new references (null with a Python error set).
class SharedValues {
public:
    explicit SharedValues(std::size_t limit = 256) : limit_(limit) {}
    PyObject* text(std::string_view utf8);
    PyObject* number(long long value);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The values met last, in places picked by a cheap look at them: the items of one listing
    // repeat a handful of values, so that most lookups end here without hashing. They borrow
    // from the maps, which only grow.
    struct RecentText {
        std::string key;
        PyObject* value = nullptr;
    };
    struct RecentNumber {
        long long key = 0;
        PyObject* value = nullptr;
    };
    static constexpr std::size_t kRecent = 16;
    std::array<RecentText, kRecent> recent_texts_{};
    std::array<RecentNumber, kRecent> recent_numbers_{};
    std::unordered_map<std::string, pybind11::object, Hash, std::equal_to<>> texts_;
    std::unordered_map<long long, pybind11::object> numbers_;
    std::size_t limit_;
};

}  // namespace common::py
