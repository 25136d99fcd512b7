// scan_external_disks and _scan_windows_removable_drives: the disk scans never fail; each
// runs with the GIL released and builds ExternalDiskInfo records at the end.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/python/gil.h"
#include "common/text/size_format.h"
#include "crosslink/binding/crosslink_module_parts.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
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

// The size text of a drive, as format_size gives it for the same number.
std::string format_size_text(std::uint64_t n) {
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return common::text::format_size(static_cast<std::int64_t>(n));
    return common::text::format_size(static_cast<double>(n));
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
