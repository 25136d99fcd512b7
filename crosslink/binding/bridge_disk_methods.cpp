// scan_external_disks and _scan_windows_removable_drives: the disk scans never fail; each
// runs with the GIL released and builds ExternalDiskInfo records at the end.
#include <string>
#include <vector>

#include "common/python/gil.h"
#include "crosslink/binding/binding.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/records.h"
#include "crosslink/bridge/disks/linux_disks.h"
#include "crosslink/bridge/disks/removable_drives.h"

namespace py = pybind11;
using common::py::released;

namespace crosslink::binding {

namespace {

py::list disk_records(const std::vector<DiskInfo>& disks) {
    py::handle cls = external_disk_info_class();
    py::list out;
    for (const DiskInfo& d : disks) {
        out.append(cls(d.name, d.label, d.model, d.size_str, d.avail_str, d.use_pct, d.mountpoint, d.transport,
                       d.is_removable));
    }
    return out;
}

bool on_windows() {
    return py::str(py::module_::import("sys").attr("platform")).cast<std::string>().rfind("win", 0) == 0;
}

// format_size of skygate, called from the scan's thread: the GIL is taken for the call and a
// Python error becomes an ordinary error of the scan.
std::string format_size_text(std::uint64_t n) {
    py::gil_scoped_acquire gil;
    try {
        return py::str(skygate_format_size()(n)).cast<std::string>();
    } catch (py::error_already_set& e) {
        std::string text = e.what();
        e.restore();
        PyErr_Clear();
        throw std::runtime_error(text);
    }
}

}  // namespace

void add_disk_methods(BridgeClass& cls) {
    cls.def("scan_external_disks", [](py::object self) -> py::object {
        if (on_windows()) return self.attr("_scan_windows_removable_drives")();
        return disk_records(released([] { return scan_linux_disks(); }));
    });
    cls.def("_scan_windows_removable_drives", [](py::object) {
        auto probe = platform_drive_probe();
        if (!probe) return py::list();
        return disk_records(released([&] { return scan_removable_drives(*probe, format_size_text); }));
    });
}

}  // namespace crosslink::binding
