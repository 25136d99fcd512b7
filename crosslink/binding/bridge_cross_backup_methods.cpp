// run_cross_backup: the run itself is the core's; the target's side reaches the bridge's own
// operations (list_target_directory and the clients' transfers) through the object, so a
// subclass's operations are the ones used. The GIL is released for the run and taken for each
// call into Python.
//
// An ordinary error that a client raises for one file is that file's failure, except the ones
// that say the target itself cannot be used (a refused login, a server that cannot be reached),
// which end the run; an interruption (KeyboardInterrupt, SystemExit) reaches the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/fs/file_times.h"
#include "common/python/arguments.h"
#include "common/python/cancellation.h"
#include "common/python/file_failures.h"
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

// An error's text as bytes: file names in it come back as the file system has them.
std::string text_of(py::handle error) {
    py::str text = py::str(error);
    std::string out;
    try {
        out = fs_bytes(text);
    } catch (py::error_already_set&) {
        out = py::reinterpret_steal<py::bytes>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    }
    if (out.empty()) out = py::str(error.get_type().attr("__name__"));
    return out;
}

bool is_instance(py::handle value, const char* module, const char* name) {
    return PyObject_IsInstance(value.ptr(), py::module_::import(module).attr(name).ptr()) == 1;
}

// Whether a client's error says that the target as a whole cannot be used: the server refused
// the login (FTP 530) or could not be reached (no such host, refused or lost connection, no
// answer in time).
bool target_unusable(py::handle error) {
    if (is_instance(error, "ftplib", "error_perm")) return std::string(py::str(error)).starts_with("530");
    if (is_instance(error, "builtins", "EOFError") || is_instance(error, "builtins", "TimeoutError") ||
        is_instance(error, "builtins", "ConnectionError") || is_instance(error, "socket", "gaierror"))
        return true;
    // A network error carries no file; a local file's error names it.
    return is_instance(error, "builtins", "OSError") && error.attr("filename").is_none() &&
           error.attr("filename2").is_none();
}

// A listed entry's size as a whole number; -1 (never a file's size, so never up to date) for
// anything else.
std::int64_t size_of(py::handle entry) {
    py::object v = entry.attr("size");
    if (!PyLong_Check(v.ptr())) return -1;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) PyErr_Clear();
    return overflow != 0 ? -1 : n;
}

class BridgeTransfers final : public TargetTransfers {
public:
    BridgeTransfers(py::object bridge, py::object target)
        : bridge_(common::py::hold(std::move(bridge))), target_(common::py::hold(std::move(target))) {}

    common::Result<std::vector<TargetEntry>> list(const std::string& subfolder, std::stop_token stop) override {
        return with_gil([&]() -> common::Result<std::vector<TargetEntry>> {
            const common::py::StopScope scope(stop);
            try {
                py::object reply = call("list_target_directory", fs_text(subfolder));
                py::object payload = reply[py::int_(1)];
                if (!flag_of(reply) || !py::isinstance<py::list>(payload)) return common::failed(text_of(payload));
                std::vector<TargetEntry> entries;
                for (py::handle e : payload) {
                    TargetEntry entry;
                    entry.name = fs_bytes(py::str(e.attr("name")));
                    entry.path = fs_bytes(py::str(e.attr("path")));
                    entry.is_folder = truth(e.attr("is_folder"));
                    entry.size = size_of(e);
                    entry.modified_ts = common::py::seconds_or_zero(py::getattr(e, "modified_ts", py::none()));
                    entries.push_back(std::move(entry));
                }
                return entries;
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;
                return common::failed(text_of(e.value()));
            }
        });
    }
    TargetReply webdav_upload(const std::string& local, const std::string& sub, std::stop_token stop) override {
        return transfer(stop, [&] { return call("_webdav_upload_file", common::py::fs_path(local), fs_text(sub)); });
    }
    TargetReply webdav_download(const std::string& remote, const std::string& local, std::stop_token stop) override {
        return transfer(stop,
                        [&] { return call("_webdav_download_file", fs_text(remote), common::py::fs_path(local)); });
    }
    TargetReply ftp_upload(const std::string& local, const std::string& sub, std::stop_token stop) override {
        return transfer(stop, [&] { return call("_ftp_upload_file", common::py::fs_path(local), fs_text(sub)); });
    }
    TargetReply ftp_download(const std::string& remote, const std::string& local, std::stop_token stop) override {
        return transfer(stop, [&] { return call("_ftp_download_file", fs_text(remote), common::py::fs_path(local)); });
    }
    TargetReply gdrive_upload(const std::string& local, std::stop_token stop) override {
        return transfer(stop, [&] { return call("_gdrive_upload_file", common::py::fs_path(local)); });
    }
    // Any failure (a refusal raised, a false flag, a reply of another shape) gives no times:
    // the sizes alone decide then.
    std::vector<std::optional<std::int64_t>> ftp_times(const std::vector<std::string>& paths,
                                                       std::stop_token stop) override {
        return with_gil([&] {
            std::vector<std::optional<std::int64_t>> times;
            const common::py::StopScope scope(stop);
            try {
                py::list asked;
                for (const std::string& p : paths) asked.append(fs_text(p));
                py::object reply = call("_ftp_file_times", asked);
                if (!flag_of(reply) || !py::isinstance<py::list>(reply[py::int_(1)])) return times;
                for (py::handle t : reply[py::int_(1)]) times.push_back(common::fs::whole_seconds(common::py::seconds_or_zero(t)));
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;
                times.clear();
            }
            return times;
        });
    }

private:
    template <class... A>
    py::object call(const char* op, A&&... args) {
        return bridge_->attr(op)(*target_, std::forward<A>(args)...);
    }

    // A client's (flag, message) pair, or the error it raised, as what it means for the run. The
    // run's stop is the client's current cancellation.
    template <class Call>
    TargetReply transfer(const std::stop_token& stop, Call&& client_call) {
        return with_gil([&] {
            const common::py::StopScope scope(stop);
            try {
                py::object reply = client_call();
                if (flag_of(reply)) return TargetReply::done();
                return TargetReply::file_failed(text_of(reply[py::int_(1)]));
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;
                if (target_unusable(e.value())) return TargetReply::target_failed(text_of(e.value()));
                return TargetReply::file_failed(text_of(e.value()));
            }
        });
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
           py::object direction, py::object progress_cb, py::handle failures) {
            auto engine = drive_engine(self.attr("onedrive"));
            auto failed_list = common::py::failures_argument(failures);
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
            common::FileFailures failed;
            const std::stop_token stop = common::py::current_stop();
            const auto done =
                released([&] { return run_cross_backup(*engine, transfers, run, progress, failed, stop); });
            common::py::append_failures(failed_list, failed);
            return common::py::flag_pair(done);
        },
        py::arg("target"), py::arg("onedrive_folder"), py::arg("target_subfolder"), py::arg("direction"),
        py::arg("progress_cb") = py::none(), py::kw_only(), py::arg("failures") = py::none());
}

}  // namespace crosslink::binding
