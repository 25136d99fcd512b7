#pragma once
// Reading the arguments a caller hands a binding, with the interpreter's own checks and error
// texts. Call with the GIL held; failures raise the interpreter's exceptions.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace common::py {

// os.fspath(obj) as the file system's bytes (os.fsencode): str and path objects; TypeError for
// anything else (bytes included), ValueError for a NUL inside, as the interpreter's file
// functions raise.
std::string path_text(pybind11::handle obj);

// The text of a str argument; anything else raises TypeError ("<name> must be str, not int"),
// as the interpreter's string methods do.
std::string text_arg(pybind11::handle value, const char* name);

// A collections.abc.Mapping as a JSON object (python_to_json's rules); anything else raises
// TypeError ("<what> must be a mapping, not list").
nlohmann::ordered_json mapping_arg(pybind11::handle obj, const char* what);

// The (str(key), str(value)) pairs of obj.items(), in its order.
std::vector<std::pair<std::string, std::string>> text_pairs(pybind11::handle obj);

// float(value).
double number_arg(pybind11::handle value);

// A time in seconds as records carry it (modified_ts): the value of an int or a finite float;
// 0.0, "unknown", for anything else. Never raises.
double seconds_or_zero(pybind11::handle value);

// bool(value), raising what __bool__ raises.
bool truth_of(pybind11::handle value);

}  // namespace common::py
