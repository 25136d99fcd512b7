#pragma once
// The three records as the interpreter's data classes, and their conversion to and from the
// core's structs.
#include <pybind11/pybind11.h>

#include <vector>

#include "skygate/account/records.h"

namespace skygate::binding {

pybind11::object to_python(const CloudItem& item);
pybind11::object to_python(const BackupProfile& profile);
pybind11::object to_python(const TransferRecord& record);

// A list of records made from core values. The cyclic garbage collector is held back
// meanwhile: records hold no cycles, and collections triggered every few hundred new records
// would otherwise rescan the growing list again and again.
template <class T>
pybind11::list records_of(const std::vector<T>& values) {
    const int was_enabled = PyGC_Disable();
    pybind11::list out(values.size());
    try {
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = to_python(values[i]);
    } catch (...) {
        if (was_enabled) PyGC_Enable();
        throw;
    }
    if (was_enabled) PyGC_Enable();
    return out;
}

// The record classes (made once per process).
pybind11::handle backup_profile_class();

}  // namespace skygate::binding
