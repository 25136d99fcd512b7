#pragma once
// The three records (ExternalDiskInfo, MultiCloudTarget, TargetFileItem) as plain value
// records, and their conversion to and from the core's structs. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "crosslink/bridge/targets/target.h"

namespace common::py {
class SharedValues;
}

namespace crosslink::binding {

// The record classes (made once per process).
pybind11::handle external_disk_info_class();
pybind11::handle multicloud_target_class();
pybind11::handle target_file_item_class();

// The fields of a target record that an operation reads: it looks at no other.
enum TargetField : unsigned {
    kReadsProvider = 1,
    kReadsHost = 2,  // not for a "yandex_disk" target when the provider is read too
    kReadsPort = 4,
    kReadsUser = 8,
    kReadsSecret = 16,
};
inline constexpr unsigned kWebdavFields = kReadsProvider | kReadsHost | kReadsUser | kReadsSecret;
inline constexpr unsigned kFtpFields = kReadsHost | kReadsPort | kReadsUser | kReadsSecret;
inline constexpr unsigned kSshFields = kReadsHost | kReadsPort | kReadsUser;
inline constexpr unsigned kGoogleDriveFields = kReadsSecret;

// The `fields` of a target record (or of any object with those attributes). A field read of
// the wrong type raises TypeError naming it; the port is a whole number or the text of one
// (the store keeps what it was given).
Target target_from(pybind11::handle record, unsigned fields);

pybind11::object to_python(const TargetEntry& entry);
pybind11::list to_python(const std::vector<TargetEntry>& entries);
// The same as a callable object, for the result pairs (common::py::flag_pair).
inline constexpr auto entries_to_python = [](const std::vector<TargetEntry>& entries) { return to_python(entries); };
// Records of a local folder's entries, whose names are the file system's bytes (as
// os.fsdecode decodes them).
pybind11::list local_records(const std::vector<TargetEntry>& entries);

// A list of records filled batch by batch while a listing arrives (see ftp::list_in_batches);
// the texts and numbers the entries repeat are shared across the batches.
class EntryRecords {
public:
    EntryRecords();
    ~EntryRecords();
    EntryRecords(const EntryRecords&) = delete;
    EntryRecords& operator=(const EntryRecords&) = delete;

    void append(const std::vector<TargetEntry>& batch);
    pybind11::list take() { return std::move(records_); }

private:
    pybind11::list records_;
    std::unique_ptr<common::py::SharedValues> shared_;
};

}  // namespace crosslink::binding
