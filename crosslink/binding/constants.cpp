// Module constants, fixed at import: a later change of CONFIG_DIR does not move them. The
// three paths are pathlib paths.
#include "common/fs/paths.h"
#include "common/python/fs_text.h"
#include "crosslink/binding/crosslink_module_parts.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

constexpr int kWebdavPort = 53685;

py::object path_of(const std::string& text) {
    return py::module_::import("pathlib").attr("Path")(common::py::fs_text(text));
}

// folder / name, with the path type of `folder`.
py::object joined(const py::object& folder, const char* name) {
    auto r = py::reinterpret_steal<py::object>(PyNumber_TrueDivide(folder.ptr(), py::str(name).ptr()));
    if (!r) throw py::error_already_set();
    return r;
}

}  // namespace

void add_constants(py::module_& m) {
    // CONFIG_DIR is skygate's path object; a path is made of it all the same, should an
    // engine module give text.
    py::object config_dir = py::module_::import("pathlib").attr("Path")(m.attr("CONFIG_DIR"));
    py::object multicloud_file = joined(config_dir, "multicloud_targets.json");
    py::object mount_state_file = joined(config_dir, "mount_state.json");
    py::object default_mount_dir = joined(path_of(common::fs::home_dir()), "OneDrive_Skorvin");
    m.attr("MULTICLOUD_FILE") = multicloud_file;
    m.attr("MOUNT_STATE_FILE") = mount_state_file;
    m.attr("DEFAULT_MOUNT_DIR") = default_mount_dir;
    m.attr("WEBDAV_PORT") = kWebdavPort;
    // Fixed endpoints of two storage providers, read at each call (a test points them at a
    // loopback server).
    m.attr("_YANDEX_WEBDAV_BASE") = "https://webdav.yandex.ru";
    m.attr("_GOOGLE_API_BASE") = "https://www.googleapis.com";
    // Seconds each step of a target's check may wait (connecting, each answer), read at each
    // call.
    m.attr("TARGET_CHECK_TIMEOUT") = 10.0;
}

}  // namespace crosslink::binding
