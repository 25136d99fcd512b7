#pragma once
// The size text of any number the interpreter has, as the modules' format_size gives it.
#include <pybind11/pybind11.h>

#include <string>

namespace common::py {

// format_size for an int of any size, a float or another number; TypeError for the rest.
std::string format_size_of(const pybind11::object& value);

}  // namespace common::py
