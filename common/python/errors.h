#pragma once
// Mapping of core errors to the interpreter's exceptions.
#include <pybind11/pybind11.h>

#include "common/callback_error.h"
#include "common/fs/os_error.h"

namespace common::py {

// OSError of the errno's subclass (FileNotFoundError, PermissionError, ...) with the file.
[[noreturn]] void raise_os_error(const OsError& e);
// Raises again the exception that a Python callback raised.
[[noreturn]] void raise_callback_error(const CallbackError& e);
// Registers both mappings with pybind11 (once per process).
void register_error_translators();

// Wraps a Python error in the core's callback error, keeping the original to raise later.
CallbackError to_callback_error(pybind11::error_already_set& e);

}  // namespace common::py
