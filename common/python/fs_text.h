#pragma once
// File names between the core (bytes, as the file system has them) and the interpreter (text,
// bytes that are not UTF-8 kept as surrogate escapes, as os.fsdecode and os.fsencode do).
// GIL held; a conversion error is raised as the interpreter's error.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace common::py {

// os.fsdecode(bytes): the text the interpreter shows for a file name.
pybind11::str fs_text(const std::string& bytes);
// The same as a new reference (null with the interpreter's error set), for records made
// field by field.
PyObject* new_fs_text(std::string_view bytes);
// os.fsencode(text): the bytes of a name given as text.
std::string fs_bytes(pybind11::handle text);
// pathlib.Path(os.fsdecode(bytes)): the runtime's path object of a file name.
pybind11::object fs_path(const std::string& bytes);

// A message for the user (a result's text, a progress message) as text: bytes that are not
// UTF-8 (a file name the file system holds so) are shown escaped ("caf\xe9.txt") instead of
// failing the call.
pybind11::str message_text(const std::string& message);

}  // namespace common::py
