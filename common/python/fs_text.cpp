/*
 * Converts names between bytes and text with the interpreter's file-system encoding and error
 * handler, and decodes user messages with backslash escapes for bytes that are not UTF-8.
 */
#include "common/python/fs_text.h"

namespace common::py {

namespace pyb = pybind11;

PyObject* new_fs_text(std::string_view bytes) {
    return PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

pyb::str fs_text(const std::string& bytes) {
    // A null result means decoding failed with the interpreter's error set, which is raised.
    auto r = pyb::reinterpret_steal<pyb::str>(new_fs_text(bytes));
    if (!r) throw pyb::error_already_set();
    return r;
}

std::string fs_bytes(pyb::handle text) {
    auto encoded = pyb::reinterpret_steal<pyb::object>(PyUnicode_EncodeFSDefault(text.ptr()));
    if (!encoded) throw pyb::error_already_set();
    // The result is a bytes object, so the unchecked macros apply; the explicit size keeps any
    // byte, NUL included.
    return std::string(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

pyb::object fs_path(const std::string& bytes) {
    return pyb::module_::import("pathlib").attr("Path")(fs_text(bytes));
}

pyb::str message_text(const std::string& message) {
    auto text = pyb::reinterpret_steal<pyb::str>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
    if (!text) throw pyb::error_already_set();
    return text;
}

}  // namespace common::py
