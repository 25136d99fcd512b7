// run_cross_backup: the run itself is the core's; the target's side reaches the bridge's own
// operations (list_target_directory and the clients' transfers) through the object, so a
// subclass's operations are the ones used. The GIL is released for the run and taken for each
// call into Python.
#include <string>

#include "common/python/cancellation.h"
#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/engine_adapter.h"
#include "crosslink/bridge/backup/cross_backup.h"

namespace py = pybind11;
using common::py::fs_bytes;
using common::py::fs_text;
using common::py::released;
using common::py::with_gil;

namespace crosslink::binding {

namespace {

bool truth(const py::handle& o) { return PyObject_IsTrue(o.ptr()) == 1; }

// The first element of a (flag, payload) reply, by the interpreter's truth.
bool flag_of(const py::object& reply) { return truth(reply[py::int_(0)]); }

py::object path_object(const std::string& bytes) { return py::module_::import("pathlib").attr("Path")(fs_text(bytes)); }

class BridgeTransfers final : public TargetTransfers {
public:
    BridgeTransfers(py::object bridge, py::object target)
        : bridge_(common::py::hold(std::move(bridge))), target_(common::py::hold(std::move(target))) {}

    common::Result<std::vector<TargetEntry>> list(const std::string& subfolder, std::stop_token stop) override {
        return with_gil([&]() -> common::Result<std::vector<TargetEntry>> {
            const common::py::StopScope scope(stop);
            py::object reply = call("list_target_directory", fs_text(subfolder));
            py::object payload = reply[py::int_(1)];
            if (!flag_of(reply) || !py::isinstance<py::list>(payload)) return common::failed(fs_bytes(py::str(payload)));
            std::vector<TargetEntry> entries;
            for (py::handle e : payload) {
                TargetEntry entry;
                entry.name = fs_bytes(py::str(e.attr("name")));
                entry.path = fs_bytes(py::str(e.attr("path")));
                entry.is_folder = truth(e.attr("is_folder"));
                entries.push_back(std::move(entry));
            }
            return entries;
        });
    }
    bool webdav_upload(const std::string& local, const std::string& sub, std::stop_token stop) override {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            return flag_of(call("_webdav_upload_file", path_object(local), fs_text(sub)));
        });
    }
    bool webdav_download(const std::string& remote, const std::string& local, std::stop_token stop) override {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            return flag_of(call("_webdav_download_file", fs_text(remote), path_object(local)));
        });
    }
    bool ftp_upload(const std::string& local, const std::string& sub, std::stop_token stop) override {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            return flag_of(call("_ftp_upload_file", path_object(local), fs_text(sub)));
        });
    }
    bool ftp_download(const std::string& remote, const std::string& local, std::stop_token stop) override {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            return flag_of(call("_ftp_download_file", fs_text(remote), path_object(local)));
        });
    }
    bool gdrive_upload(const std::string& local, std::stop_token stop) override {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            return flag_of(call("_gdrive_upload_file", path_object(local)));
        });
    }

private:
    template <class... A>
    py::object call(const char* op, A&&... args) {
        return bridge_->attr(op)(*target_, std::forward<A>(args)...);
    }

    std::shared_ptr<py::object> bridge_;
    std::shared_ptr<py::object> target_;
};

std::string text_arg(const py::object& o, const char* name) {
    if (!py::isinstance<py::str>(o)) {
        PyErr_Format(PyExc_TypeError, "%s must be str, not %s", name, Py_TYPE(o.ptr())->tp_name);
        throw py::error_already_set();
    }
    return fs_bytes(o);
}

}  // namespace

void add_cross_backup_methods(BridgeClass& cls) {
    cls.def(
        "run_cross_backup",
        [](py::object self, py::object target, py::object onedrive_folder, py::object target_subfolder,
           py::object direction, py::object progress_cb) {
            auto engine = drive_engine(self.attr("onedrive"));
            CrossBackupRun run;
            run.target_name = fs_bytes(py::str(target.attr("name")));
            py::object provider = target.attr("provider");
            run.provider = py::isinstance<py::str>(provider) ? fs_bytes(provider) : std::string();
            if (run.provider == kProviderDisk) {
                run.host_or_path = fs_bytes(py::module_::import("os").attr("fspath")(target.attr("host_or_path")));
            }
            run.onedrive_folder = text_arg(onedrive_folder, "onedrive_folder");
            run.target_subfolder = text_arg(target_subfolder, "target_subfolder");
            run.to_target = direction.equal(py::str("onedrive_to_target"));
            common::Progress progress = truth(progress_cb) ? common::py::progress_from(progress_cb) : nullptr;
            BridgeTransfers transfers(self, target);
            const std::stop_token stop = common::py::current_stop();
            const auto done = released([&] { return run_cross_backup(*engine, transfers, run, progress, stop); });
            return common::py::fs_flag_pair(done);
        },
        py::arg("target"), py::arg("onedrive_folder"), py::arg("target_subfolder"), py::arg("direction"),
        py::arg("progress_cb") = py::none());
}

}  // namespace crosslink::binding
