// _sftp_list: the SSH listing (sftp_list.h) with the GIL released while ssh runs. ssh's own
// failures come back as the pair (False, "SFTP/SSH Hatası: ..."); what keeps it from running
// or finishing is raised: ValueError for a user or host that ssh would read as an option,
// FileNotFoundError and its kin when it cannot be started, subprocess.TimeoutExpired after
// 15 s, UnicodeDecodeError for output that is not UTF-8. A listing stopped by the current
// cancellation is the pair (False, "İptal edildi.").
#include "common/python/cancellation.h"
#include "common/python/errors.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/binding/target_client_glue.h"
#include "crosslink/bridge/ssh/sftp_list.h"
#include "crosslink/bridge/ssh/ssh_command.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

[[noreturn]] void raise_sftp_error(const common::Error& e, const Target& t, const std::string& remote_path) {
    using Kind = common::Error::Kind;
    switch (e.kind) {
        case Kind::Os: common::py::raise_os_error(common::OsError(e.err_no, e.path));
        case Kind::Timeout: {
            py::list argv;
            for (const std::string& a : ssh::ssh_arguments(t, ssh::listed_folder(remote_path))) argv.append(a);
            py::object exc = py::module_::import("subprocess").attr("TimeoutExpired")(argv, ssh::kTimeoutSeconds);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
            throw py::error_already_set();
        }
        case Kind::Malformed:
            // Output that is not UTF-8: decoding it again raises the interpreter's own error.
            if (!PyUnicode_DecodeUTF8(e.path.data(), static_cast<Py_ssize_t>(e.path.size()), "strict"))
                throw py::error_already_set();
            break;
        default: break;
    }
    throw py::value_error(e.message);
}

py::tuple sftp_list(BridgeObject&, py::handle target, py::handle remote_path) {
    const Target t = target_from(target, kSshFields);
    const std::string path = text_argument(remote_path, "remote_path");
    const std::stop_token stop = common::py::current_stop();
    auto listing = common::py::released([&] { return ssh::list(t, path, stop); });
    if (!listing && listing.error().kind != common::Error::Kind::Failed &&
        listing.error().kind != common::Error::Kind::Cancelled) {
        raise_sftp_error(listing.error(), t, path);
    }
    return common::py::flag_pair(listing, entries_to_python);
}

}  // namespace

void add_sftp_methods(BridgeClass& cls) {
    cls.def("_sftp_list", &sftp_list, py::arg("target"), py::arg("remote_path"));
}

}  // namespace crosslink::binding
