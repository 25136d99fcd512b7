#pragma once
// The three records as the interpreter's data classes, and their conversion to and from the
// core's structs.
#include <pybind11/pybind11.h>

#include "skygate/account/records.h"

namespace skygate::binding {

pybind11::object to_python(const CloudItem& item);
pybind11::object to_python(const BackupProfile& profile);
pybind11::object to_python(const TransferRecord& record);

// The record classes (made once per process).
pybind11::handle backup_profile_class();

// Reads the fields of a record (or of any object with those attributes).
CloudItem cloud_item_from(pybind11::handle obj);
BackupProfile backup_profile_from(pybind11::handle obj);

}  // namespace skygate::binding
