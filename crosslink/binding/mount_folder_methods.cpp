// LocalMountManager: the mount folder with its bookmark and the live folder watcher.
//
// The watcher's state lives in the core's LiveFolder, behind its own lock: every access here
// releases the GIL first. The watcher thread is an interpreter thread (daemon) whose target
// is _watch_loop, which runs the core's loop with the GIL released; the engine is reached
// through the adapter, which takes the GIL per call and parks during the interpreter's exit.
#include <map>
#include <string>

#include "common/python/cancellation.h"
#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "crosslink/binding/engine_adapter.h"
#include "crosslink/binding/mount_methods.h"

namespace py = pybind11;
using common::py::fs_bytes;
using common::py::fs_text;
using common::py::released;

namespace crosslink::binding {

namespace {

py::object path_class() { return py::module_::import("pathlib").attr("Path"); }

// The bytes of a path as pathlib forms it from `value` (text or a path object).
std::string path_bytes(const py::object& value) { return fs_bytes(py::str(path_class()(value))); }

mount::LiveFolder& live(const MountObject& self) { return *self.live; }

}  // namespace

void init_mount_folder_state(MountObject& self) {
    py::object fallback = py::str(py::module_::import("crosslink").attr("DEFAULT_MOUNT_DIR"));
    py::object setting = self.onedrive.attr("settings").attr("get")("mount_local_dir", fallback);
    self.live = std::make_shared<mount::LiveFolder>(path_bytes(setting));
}

void add_mount_folder_methods(MountClass& cls) {
    cls.def_property(
        "mount_dir",
        [](const MountObject& self) {
            auto text = released([&] { return live(self).mount_dir(); });
            return path_class()(fs_text(text));
        },
        [](MountObject& self, const py::object& value) {
            std::string text = path_bytes(value);
            released([&] { live(self).set_mount_dir(std::move(text)); });
        });
    cls.def_property(
        "watcher_active", [](const MountObject& self) { return released([&] { return live(self).watcher_active(); }); },
        [](MountObject& self, bool active) { released([&] { live(self).set_watcher_active(active); }); });
    cls.def_readwrite("_watcher_thread", &MountObject::watcher_thread);
    // A copy of the known times: a change to the returned dictionary does not reach the watcher.
    cls.def_property(
        "_known_mtimes",
        [](const MountObject& self) {
            auto times = released([&] { return live(self).known_mtimes(); });
            py::dict out;
            for (const auto& [path, mtime] : times) out[fs_text(path)] = mtime;
            return out;
        },
        [](MountObject& self, const py::dict& value) {
            std::map<std::string, double> times;
            for (auto [path, mtime] : value) times[fs_bytes(path)] = mtime.cast<double>();
            released([&] { live(self).set_known_mtimes(std::move(times)); });
        });
    // File names in the text keep the bytes the file system gave them.
    cls.def_property(
        "last_event_msg",
        [](const MountObject& self) { return fs_text(released([&] { return live(self).last_event_msg(); })); },
        [](MountObject& self, const py::str& value) {
            std::string text = fs_bytes(value);
            released([&] { live(self).set_last_event_msg(std::move(text)); });
        });

    cls.def("ensure_mount_folder_and_bookmark", [](const MountObject& self) {
        return common::py::fs_flag_pair(released([&] { return live(self).ensure_mount_folder_and_bookmark(); }));
    });
    cls.def("open_in_file_manager", [](py::object self_obj) {
        const MountObject& self = self_obj.cast<const MountObject&>();
        (void)released([&] { return live(self).ensure_mount_folder_and_bookmark(); });
        // The opener is looked up in the module at each call, as a module-level name is.
        py::object opener = py::module_::import("crosslink").attr("open_path");
        py::sequence reply = opener(self_obj.attr("mount_dir"));
        if (!py::bool_(reply[0])) {
            std::string message = fs_bytes(py::str(reply[1]));
            released([&] { live(self).set_last_event_msg(std::move(message)); });
        }
    });
    cls.def(
        "start_live_folder_mount",
        [](py::object self_obj, const std::string& remote_subpath, bool initial_pull, py::object progress_cb) {
            const MountObject& self = self_obj.cast<const MountObject&>();
            auto engine = drive_engine_of(self);
            Opaque progress = opaque(std::move(progress_cb));
            const std::stop_token stop = common::py::current_stop();
            // Starts the watcher thread; called by the core with the GIL released.
            auto launch = [&] {
                common::py::with_gil([&] {
                    py::object thread = py::module_::import("threading")
                                            .attr("Thread")(py::arg("target") = self_obj.attr("_watch_loop"),
                                                            py::arg("args") = py::make_tuple(remote_subpath),
                                                            py::arg("daemon") = true);
                    self_obj.attr("_watcher_thread") = thread;
                    thread.attr("start")();
                });
            };
            return common::py::fs_flag_pair(
                released([&] { return live(self).start(*engine, remote_subpath, initial_pull, progress, launch, stop); }));
        },
        py::arg("remote_subpath") = "/", py::arg("initial_pull") = true, py::arg("progress_cb") = py::none());
    cls.def("stop_live_folder_mount",
            [](const MountObject& self) {
                return common::py::fs_flag_pair<common::Done>(released([&] { return live(self).stop(); }));
            });
    cls.def("_scan_local_state", [](const MountObject& self) { released([&] { live(self).scan_local_state(); }); });
    cls.def(
        "_watch_loop",
        [](const MountObject& self, const std::string& remote_subpath) {
            auto engine = drive_engine_of(self);
            auto state = self.live;  // the loop keeps the state alive whatever happens to self
            released([&] { state->watch_loop(*engine, remote_subpath); });
        },
        py::arg("remote_subpath"));
}

}  // namespace crosslink::binding
