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

// The text of a raised exception as messages show it: str() of the exception, but an OSError
// that carries an errno without the interpreter's "[Errno N] " in front ("bağlantı reddedildi",
// "böyle bir dosya veya klasör yok: 'x'"), and a program that ran out of time
// (subprocess.TimeoutExpired) named in Turkish, so that it reads like the engines' own texts.
pybind11::str exception_text(const pybind11::error_already_set& e);

// Wraps a Python error in the core's callback error, keeping the original to raise later.
CallbackError to_callback_error(pybind11::error_already_set& e);

}  // namespace common::py
