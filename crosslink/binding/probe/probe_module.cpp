// crosslink_probe: a test-only module that drives the engine adapter the way the core does,
// with the GIL released around each call, on the caller's thread or on a native thread that
// the interpreter has never seen. Built beside the modules for the test suites, not installed.
#include <pybind11/stl.h>

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <thread>

#include "common/python/gil.h"
#include "common/python/results.h"
#include "crosslink/binding/engine_adapter.h"

namespace py = pybind11;
using namespace crosslink;

namespace crosslink::binding {
// The adapter builds backup profiles with the class the module bound.
py::handle skygate_backup_profile() {
    // The class is looked up once, on the first call, and release() keeps its reference for the
    // life of the process, so the returned handle stays valid after the temporary object is gone.
    static py::handle cls = py::object(py::module_::import("crosslink").attr("BackupProfile")).release();
    return cls;
}
}  // namespace crosslink::binding

namespace {

// Holds the adapter that wraps the Python engine object; every bound method below calls through
// it.
struct Probe {
    std::shared_ptr<DriveEngine> engine;
};

// Runs `f` with the GIL released, here or on a new native thread.
template <class F>
auto run(bool native, F f) {
    // The lambda captures `f` by reference. It runs `f` directly when `native` is false; otherwise
    // it runs `f` on a fresh std::thread and waits for it.
    return common::py::released([&] {
        if (!native) return f();
        // Wrapped in std::optional because the result is only emplaced when `f` succeeds, and its
        // type need not be default-constructible.
        std::optional<decltype(f())> result;
        std::exception_ptr failure;
        std::thread t([&] {
            try {
                result.emplace(f());
            } catch (abi::__forced_unwind&) {
                // glibc's thread-cancellation unwind must be rethrown: swallowing it in the
                // catch-all below aborts the process.
                throw;
            } catch (...) {
                // Any other exception is kept and rethrown on the calling thread after the join,
                // so it reaches pybind11's translators as if `f` had thrown here.
                failure = std::current_exception();
            }
        });
        // The thread writes to locals of this frame by reference, so they are read only after the
        // join.
        t.join();
        if (failure) std::rethrow_exception(failure);
        // No failure means `result` was emplaced.
        return std::move(*result);
    });
}

}  // namespace

PYBIND11_MODULE(crosslink_probe, m) {
    // Registered before the classes, so errors raised by any bound call are translated.
    common::py::register_error_translators();
    py::class_<Probe>(m, "Probe")
        .def(py::init([](py::object engine) { return Probe{binding::drive_engine(std::move(engine))}; }))
        .def("is_authenticated",
             [](Probe& p, bool native) { return run(native, [&] { return p.engine->is_authenticated(); }); },
             py::arg("native") = false)
        .def(
            "list_folder",
            [](Probe& p, std::string path, bool native) {
                auto l = run(native, [&] { return p.engine->list_folder(path); });
                // (flag, listed, items, text): the engine's flag, whether its payload was a list.
                py::list items;
                if (!l) {
                    // The first element is true only for a Malformed error. A Failed listing gives
                    // (False, False, [], message); a Malformed one gives (True, False, [],
                    // message).
                    const bool flag = l.error().kind == common::Error::Kind::Malformed;
                    return py::make_tuple(flag, false, items, l.error().message);
                }
                // Each item becomes a tuple (name, is_folder, size, size_human).
                for (const auto& i : *l) items.append(py::make_tuple(i.name, i.is_folder, i.size, i.size_human));
                return py::make_tuple(true, true, items, "");
            },
            py::arg("path"), py::arg("native") = false)
        .def(
            "download_listed",
            [](Probe& p, std::string path, std::string name, std::string dir, bool native) {
                // The listing and the download run in one `run` call, so both happen on the same
                // thread with the GIL released. The first item whose name matches is downloaded.
                return common::py::flag_pair(run(native, [&]() -> common::Result<common::Done> {
                    auto l = p.engine->list_folder(path);
                    if (l) {
                        for (const auto& i : *l)
                            if (i.name == name) return p.engine->download_item(i, dir);
                    }
                    // Reached both when the listing fails and when no item has the name.
                    return common::failed("not listed");
                }));
            },
            py::arg("path"), py::arg("name"), py::arg("dir"), py::arg("native") = false)
        .def(
            "upload_file",
            [](Probe& p, std::string local, std::string remote, bool native) {
                return common::py::flag_pair(run(native, [&] { return p.engine->upload_file(local, remote); }));
            },
            py::arg("local"), py::arg("remote"), py::arg("native") = false)
        .def(
            "ensure_remote_folder_recursive",
            [](Probe& p, std::string remote, bool native) {
                // Returns 0 because `run` stores the result in std::optional, which cannot hold
                // void. The value is dropped, so Python gets None.
                run(native, [&] {
                    p.engine->ensure_remote_folder_recursive(remote);
                    return 0;
                });
            },
            py::arg("remote"), py::arg("native") = false)
        .def(
            "append_transfer_record",
            [](Probe& p, std::string d, std::string f, std::string s, std::string st, std::string det, bool native) {
                run(native, [&] {
                    p.engine->append_transfer_record(d, f, s, st, det);
                    return 0;
                });
            },
            py::arg("direction"), py::arg("filename"), py::arg("size_str"), py::arg("status"), py::arg("detail"),
            py::arg("native") = false)
        .def(
            "run_backup_profile",
            [](Probe& p, BackupProfileSpec spec, py::object progress, bool native) {
                // The progress callable, which may be None, is wrapped before `run` releases the
                // GIL.
                Opaque cb = binding::opaque(std::move(progress));
                return common::py::flag_pair(run(native, [&] { return p.engine->run_backup_profile(spec, cb); }));
            },
            py::arg("profile"), py::arg("progress_cb") = py::none(), py::arg("native") = false);
    py::class_<BackupProfileSpec>(m, "ProfileSpec")
        .def(py::init([](std::string id, std::string name, std::string local_dir, std::string remote_dir,
                         std::string direction, bool only_media) {
                 // Aggregate initialisation: the argument order must match the member order of
                 // BackupProfileSpec.
                 return BackupProfileSpec{id, name, local_dir, remote_dir, direction, only_media};
             }),
             py::arg("id"), py::arg("name"), py::arg("local_dir"), py::arg("remote_dir"), py::arg("direction"),
             py::arg("only_media") = false);
}
