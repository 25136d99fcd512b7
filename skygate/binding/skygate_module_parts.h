#pragma once
// Pieces of the skygate module, each filling its part of the module object.
#include <pybind11/pybind11.h>

namespace skygate::binding {

// Folders, store paths, endpoint constants and suffix sets (in the module's order).
void add_constants(pybind11::module_& m);
// format_size, classify_file_category, open_path.
void add_functions(pybind11::module_& m);
// CloudItem, BackupProfile, TransferRecord.
void add_records(pybind11::module_& m);

// The platform name the module was loaded on (sys.platform).
const std::string& platform();

}  // namespace skygate::binding
