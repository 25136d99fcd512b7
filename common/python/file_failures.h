#pragma once
// The `failures` argument of the runs over many files: a list the caller hands in, to which
// the run appends one (name, reason) pair per file it could not bring across. Names come as
// the interpreter shows file names (bytes that are not UTF-8 as surrogate escapes, as
// os.listdir gives them); reasons are texts. GIL held.
#include <pybind11/pybind11.h>

#include <optional>

#include "common/file_failures.h"

namespace common::py {

// The list to append to, or nullopt for None; anything else raises TypeError.
std::optional<pybind11::list> failures_argument(pybind11::handle value);

// Appends one (name, reason) tuple per failure, in order.
void append_failures(std::optional<pybind11::list>& list, const FileFailures& failures);

}  // namespace common::py
