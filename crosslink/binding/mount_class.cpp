// class LocalMountManager: the constructor stores the engine object; the groups of
// mount_methods.h add the rest.
#include "crosslink/binding/crosslink_module_parts.h"
#include "crosslink/binding/engine_adapter.h"
#include "crosslink/binding/mount_methods.h"

namespace py = pybind11;

namespace crosslink::binding {

std::shared_ptr<DriveEngine> drive_engine_of(const MountObject& self) { return drive_engine(self.onedrive); }

void add_mount_class(py::module_& m) {
    // The class is made once per process; a later import binds the same class.
    static py::handle made;
    if (made) {
        m.attr("LocalMountManager") = made;
        return;
    }
    MountClass cls(m, "LocalMountManager", py::dynamic_attr(),
                   "OneDrive in the file manager: a watched local folder and a local WebDAV share.");
    cls.def(py::init([](py::object onedrive) {
                MountObject self;
                self.onedrive = std::move(onedrive);
                init_mount_folder_state(self);
                return self;
            }),
            py::arg("onedrive"));
    cls.def_readwrite("onedrive", &MountObject::onedrive);
    // The groups, in the order of the class's operations: mount folder, webdav server.
    add_mount_folder_methods(cls);
    add_webdav_server_methods(cls);
    made = cls.release();
}

}  // namespace crosslink::binding
