// What the module takes from the OneDrive engine module when it loads. Importing skygate runs
// its own import (which makes its configuration and cache folders); an error there is the
// import error of this module too.
#include <array>

#include "crosslink/binding/crosslink_module_parts.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

constexpr std::array<const char*, 7> kNames{"CONFIG_DIR",           "BackupProfile", "CloudItem", "OneDriveEngine",
                                            "classify_file_category", "format_size",   "open_path"};

// Kept for the life of the process (records and adapters use them from any thread).
py::handle backup_profile_object;

}  // namespace

void bind_skygate_names(py::module_& m) {
    py::module_ skygate = py::module_::import("skygate");
    std::array<py::object, kNames.size()> values;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (!py::hasattr(skygate, kNames[i])) {
            PyErr_Format(PyExc_ImportError, "cannot import name '%s' from 'skygate'", kNames[i]);
            throw py::error_already_set();
        }
        values[i] = skygate.attr(kNames[i]);
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) m.attr(kNames[i]) = values[i];
    backup_profile_object = values[1].release();
}

py::handle skygate_backup_profile() { return backup_profile_object; }

}  // namespace crosslink::binding
