// class MultiCloudBridgeEngine: the constructor stores the engine object and does nothing else
// (no type check, no file access, no thread); the groups of bridge_methods.h add the rest.
#include "crosslink/binding/crosslink_module_parts.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/engine_adapter.h"

namespace py = pybind11;

namespace crosslink::binding {

std::shared_ptr<DriveEngine> drive_engine_of(const BridgeObject& self) { return drive_engine(self.onedrive); }

void add_bridge_class(py::module_& m) {
    // The class is made once per process; a later import binds the same class.
    static py::handle made;
    if (made) {
        m.attr("MultiCloudBridgeEngine") = made;
        return;
    }
    BridgeClass cls(m, "MultiCloudBridgeEngine", py::dynamic_attr(),
                    "Storage targets, their listings and transfers, external disks and cross backups.");
    cls.def(py::init([](py::object onedrive) { return BridgeObject{std::move(onedrive)}; }), py::arg("onedrive"));
    cls.def_readwrite("onedrive", &BridgeObject::onedrive);
    // The groups, in the order of the class's operations: disks, target store, target
    // listing, webdav, ftp, sftp, gdrive, cross backup; then the host's checks.
    add_disk_methods(cls);
    add_target_store_methods(cls);
    add_target_listing_methods(cls);
    add_webdav_methods(cls);
    add_ftp_methods(cls);
    add_sftp_methods(cls);
    add_gdrive_methods(cls);
    add_cross_backup_methods(cls);
    add_check_methods(cls);
    made = cls.release();
}

}  // namespace crosslink::binding
