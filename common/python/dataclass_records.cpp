/*
 * Builds record classes with dataclasses.make_dataclass and then fills their instances without
 * running the constructor, alongside a cache of texts and numbers that recur across records. A
 * RecordMaker is made once per class from make_record_class; its constructor installs the
 * collector-aware __setattr__, and make() then takes over the field values of one record, which
 * callers may get from new_text or SharedValues. Every reference passed to make() is released on
 * success and on each failure path.
 */
#include "common/python/dataclass_records.h"

namespace common::py {

namespace pyb = pybind11;

pyb::object make_record_class(const char* name, const char* module, const std::vector<RecordField>& fields,
                              pyb::dict ns) {
    pyb::module_ dc = pyb::module_::import("dataclasses");
    pyb::module_ builtins = pyb::module_::import("builtins");
    pyb::list spec;
    for (const auto& f : fields) {
        // The type is looked up by name in builtins, so a name that is not a builtin attribute
        // raises AttributeError here.
        pyb::object type = builtins.attr(f.type);
        pyb::dict options;
        if (f.default_value) options["default"] = f.default_value;
        if (!f.in_text_form) options["repr"] = pyb::bool_(false);
        // make_dataclass raises TypeError when a field without default follows one with a default,
        // so required fields must come first in `fields`.
        if (options.empty()) {
            spec.append(pyb::make_tuple(f.name, type));
        } else {
            spec.append(pyb::make_tuple(f.name, type, dc.attr("field")(**options)));
        }
    }
    // `module` becomes the class's __module__; `ns` entries are placed in the class body before
    // the dataclass machinery runs.
    return dc.attr("make_dataclass")(name, spec, pyb::arg("namespace") = ns, pyb::arg("module") = module);
}

namespace {

// object.__setattr__, then the record back under the collector's watch when the value may
// refer to other objects (and so, through them, to the record).
PyObject* set_record_attribute(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "__setattr__ expected 2 arguments, got %zd", count);
        return nullptr;
    }
    if (PyObject_GenericSetAttr(self, args[0], args[1]) < 0) return nullptr;
    // Only ever starts tracking, never stops: once tracked, a record stays tracked even if its
    // last referring value is replaced.
    if (PyObject_IS_GC(args[1]) && !PyObject_GC_IsTracked(self)) PyObject_GC_Track(self);
    Py_RETURN_NONE;
}

// METH_FASTCALL functions take (self, args, count) but are stored in the PyCFunction slot; the
// cast goes through a generic function pointer.
PyMethodDef set_record_attribute_def = {"__setattr__",
                                        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(set_record_attribute)),
                                        METH_FASTCALL, "Implement setattr(self, name, value)."};

}  // namespace

RecordMaker::RecordMaker(pyb::handle cls, const std::vector<RecordField>& fields)
    : type_(reinterpret_cast<PyTypeObject*>(cls.ptr())), no_arguments_(0) {
    for (const RecordField& f : fields) {
        PyObject* name = PyUnicode_InternFromString(f.name);
        if (name == nullptr) throw pyb::error_already_set();
        names_.push_back(pyb::reinterpret_steal<pyb::object>(name));
    }
    // A method descriptor bound to type_ makes the function receive the instance as self when
    // called as record.__setattr__; the class keeps its own reference, so ours is dropped whether
    // or not setting succeeded.
    PyObject* setter = PyDescr_NewMethod(type_, &set_record_attribute_def);
    if (setter == nullptr) throw pyb::error_already_set();
    const int rc = PyObject_SetAttrString(cls.ptr(), "__setattr__", setter);
    Py_DECREF(setter);
    if (rc < 0) throw pyb::error_already_set();
}

// `used` counts the values already consumed; drop_rest releases the rest. Example: count 3 and
// storing index 1 fails: values[1] was already released, `used` becomes 2, and drop_rest releases
// only values[2].
pyb::object RecordMaker::make(PyObject* const* values, std::size_t count) const {
    std::size_t used = 0;
    auto drop_rest = [&] {
        for (std::size_t i = used; i < count; ++i) Py_XDECREF(values[i]);
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Checked before anything is consumed; Py_XDECREF in drop_rest tolerates the null entries.
        if (values[i] == nullptr) {
            drop_rest();
            throw pyb::error_already_set();
        }
    }
    if (count != names_.size()) {
        drop_rest();
        throw pyb::value_error("a record needs a value for each of its fields");
    }
    // Only __new__ runs, not the dataclass __init__, so defaults are never applied: every field
    // needs a value, as checked above.
    pyb::object record = pyb::reinterpret_steal<pyb::object>(type_->tp_new(type_, no_arguments_.ptr(), nullptr));
    if (!record) {
        drop_rest();
        throw pyb::error_already_set();
    }
    bool refers = false;
    for (std::size_t i = 0; i < count; ++i) refers = refers || PyObject_IS_GC(values[i]);
    // An instance with a __dict__ starts out tracked; it is untracked only when no value is a
    // collected object.
    if (!refers && PyObject_GC_IsTracked(record.ptr())) PyObject_GC_UnTrack(record.ptr());
    for (; used < count; ++used) {
        // The generic setter bypasses the installed __setattr__, so tracking stays as decided
        // above.
        const int rc = PyObject_GenericSetAttr(record.ptr(), names_[used].ptr(), values[used]);
        Py_DECREF(values[used]);
        if (rc < 0) {
            ++used;
            drop_rest();
            throw pyb::error_already_set();
        }
    }
    return record;
}

PyObject* new_text(std::string_view utf8) {
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

PyObject* SharedValues::text(std::string_view utf8) {
    // Slot is (length*7 + first byte + last byte) % 16; for "jpeg": 28 + 106 + 103 = 237, slot 13.
    // Empty text always uses slot 0.
    const std::size_t place =
        utf8.empty() ? 0
                     : (utf8.size() * 7 + static_cast<unsigned char>(utf8.front()) +
                        static_cast<unsigned char>(utf8.back())) % kRecent;
    RecentText& recent = recent_texts_[place];
    // The full key is compared, so two texts sharing a slot only cost a map lookup.
    if (recent.value != nullptr && recent.key == utf8) return Py_NewRef(recent.value);
    auto it = texts_.find(utf8);
    if (it == texts_.end()) {
        PyObject* text = new_text(utf8);
        // Past the limit, or when decoding fails, the new object is returned unshared and the slot
        // is left as it was.
        if (text == nullptr || texts_.size() >= limit_) return text;
        it = texts_.emplace(std::string(utf8), pyb::reinterpret_steal<pyb::object>(text)).first;
    }
    recent.key.assign(utf8);
    // Borrowed from the map entry, which is never removed, so the pointer stays valid as long as
    // this object lives.
    recent.value = it->second.ptr();
    return Py_NewRef(recent.value);
}

PyObject* SharedValues::number(long long value) {
    // The interpreter keeps the small ones itself.
    if (value >= -5 && value <= 256) return PyLong_FromLongLong(value);
    // Negative values wrap on the cast before the modulus: 1000 lands in slot 8, -6 in slot 10.
    RecentNumber& recent = recent_numbers_[static_cast<unsigned long long>(value) % kRecent];
    if (recent.value != nullptr && recent.key == value) return Py_NewRef(recent.value);
    auto it = numbers_.find(value);
    if (it == numbers_.end()) {
        PyObject* number = PyLong_FromLongLong(value);
        if (number == nullptr || numbers_.size() >= limit_) return number;
        it = numbers_.emplace(value, pyb::reinterpret_steal<pyb::object>(number)).first;
    }
    recent.key = value;
    recent.value = it->second.ptr();
    return Py_NewRef(recent.value);
}

}  // namespace common::py
