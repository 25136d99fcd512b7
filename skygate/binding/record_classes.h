#pragma once
// The three records as the interpreter's data classes, and their conversion to and from the
// core's structs.
#include <pybind11/pybind11.h>

#include <vector>

#include "common/python/dataclass_records.h"
#include "common/python/results.h"
#include "skygate/engine/value_records.h"

namespace skygate::binding {

pybind11::object to_python(const CloudItem& item);

// Makes the CloudItem records of one listing: the values many records share (category names,
// media types, picture sizes, child counts) are made once; a large thumbnail that is the small
// one is the same object.
class CloudItemRecords {
public:
    pybind11::object make(const CloudItem& item);

private:
    common::py::SharedValues shared_;
};
pybind11::object to_python(const BackupProfile& profile);
pybind11::object to_python(const TransferRecord& record);

// A list of records made from core values.
template <class T>
pybind11::list records_of(const std::vector<T>& values) {
    return common::py::list_of(values, [](const T& v) { return to_python(v); });
}

// The record classes (made once per process).
pybind11::handle backup_profile_class();

}  // namespace skygate::binding
