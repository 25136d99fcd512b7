// list_target_directory: one listing for every target. A disk target is listed here from the
// local file system; the others go to the bridge's own client operations. Every ordinary
// error raised on the way becomes (False, "Hedef listeleme hatası: <error>"); a client's own
// failure pair passes through unchanged; an interruption (KeyboardInterrupt, SystemExit)
// reaches the caller.
#include <string>

#include "common/python/errors.h"
#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/bridge/backup/disk_listing.h"

namespace py = pybind11;
using common::py::fs_bytes;
using common::py::fs_text;
using common::py::released;

namespace crosslink::binding {

namespace {

py::object disk_listing(const py::object& target, const py::object& remote_path) {
    std::string mount = fs_bytes(py::module_::import("os").attr("fspath")(target.attr("host_or_path")));
    if (!py::isinstance<py::str>(remote_path)) {
        std::string type = py::str(remote_path.get_type().attr("__name__"));
        PyErr_SetString(PyExc_TypeError, ("remote_path must be str, not " + type).c_str());
        throw py::error_already_set();
    }
    std::string remote = fs_bytes(remote_path);
    const auto listing = released([&] { return list_disk_folder(mount, remote); });
    if (!listing) return py::make_tuple(false, fs_text(listing.error().message));
    return py::make_tuple(true, local_records(*listing));
}

py::object dispatch(const py::object& self, const py::object& target, const py::object& remote_path) {
    py::object provider = target.attr("provider");
    const auto is = [&](const char* id) { return provider.equal(py::str(id)); };
    if (is(kProviderDisk)) return disk_listing(target, remote_path);
    if (is(kProviderYandex) || is(kProviderWebdav)) return self.attr("_webdav_list")(target, remote_path);
    if (is(kProviderFtp)) return self.attr("_ftp_list")(target, remote_path);
    if (is(kProviderSftp)) return self.attr("_sftp_list")(target, remote_path);
    if (is(kProviderGoogleDrive)) return self.attr("_gdrive_list")(target, remote_path);
    return py::make_tuple(false, py::str("Bilinmeyen sağlayıcı: ") + py::str(provider));
}

}  // namespace

void add_target_listing_methods(BridgeClass& cls) {
    cls.def(
        "list_target_directory",
        [](py::object self, py::object target, py::object remote_path) -> py::object {
            try {
                return dispatch(self, target, remote_path);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;
                return py::make_tuple(false, py::str("Hedef listeleme hatası: ") + common::py::exception_text(e));
            }
        },
        py::arg("target"), py::arg("remote_path") = "/");
}

}  // namespace crosslink::binding
