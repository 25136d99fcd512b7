// _connect_ftp, _ftp_list, _ftp_upload_file, _ftp_download_file, _ftp_file_times: the FTP
// client (ftp_client.h) with the GIL released around each session. Failures are raised as the
// interpreter's FTP library raises them: the server's refusals as ftplib.error_temp /
// error_perm / error_reply / error_proto with the reply as text, a closed connection as
// EOFError, network and local failures as OSError of the errno's class, a wait beyond 15 s as
// TimeoutError. Each runs under the current cancellation: a listing or transfer it stops is
// the pair (False, "İptal edildi."), a session it stops while connecting an OSError.
#include <optional>

#include "common/python/cancellation.h"
#include "common/python/errors.h"
#include "common/python/gil.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/binding/target_client_glue.h"
#include "crosslink/bridge/ftp/ftp_client.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

using ftp::FtpError;

[[noreturn]] void raise_instance(py::handle type, const std::string& text) {
    py::object exc = type(py::str(text));
    PyErr_SetObject(type.ptr(), exc.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_ftp_error(const FtpError& e) {
    py::module_ ftplib = py::module_::import("ftplib");
    switch (e.kind) {
        case FtpError::Kind::Temporary: raise_instance(ftplib.attr("error_temp"), e.message);
        case FtpError::Kind::Permanent: raise_instance(ftplib.attr("error_perm"), e.message);
        case FtpError::Kind::Unexpected: raise_instance(ftplib.attr("error_reply"), e.message);
        case FtpError::Kind::Protocol: raise_instance(ftplib.attr("error_proto"), e.message);
        case FtpError::Kind::Closed: raise_instance(PyExc_EOFError, e.message);
        case FtpError::Kind::Timeout: raise_instance(PyExc_TimeoutError, e.message);
        case FtpError::Kind::Refused: raise_instance(PyExc_ValueError, e.message);
        case FtpError::Kind::Local: common::py::raise_os_error(common::OsError(e.err_no, e.path));
        case FtpError::Kind::Decode:
            // Decoding the bytes again raises the interpreter's own UnicodeDecodeError.
            if (!PyUnicode_DecodeUTF8(e.raw.data(), static_cast<Py_ssize_t>(e.raw.size()), "strict"))
                throw py::error_already_set();
            raise_instance(PyExc_ValueError, e.message);
        case FtpError::Kind::Network:
            if (e.err_no < 0) {
                // A name that cannot be resolved: socket.gaierror(code, text).
                const std::string prefix = "[Errno " + std::to_string(e.err_no) + "] ";
                const std::string text = e.message.starts_with(prefix) ? e.message.substr(prefix.size()) : e.message;
                py::object exc = py::module_::import("socket").attr("gaierror")(e.err_no, text);
                PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
                throw py::error_already_set();
            }
            common::py::raise_os_error(common::OsError(e.err_no, ""));
        case FtpError::Kind::Cancelled: break;
    }
    raise_instance(PyExc_OSError, e.message);
}

template <class T>
T value_or_raise(ftp::FtpResult<T>&& r) {
    if (!r) raise_ftp_error(r.error());
    return std::move(r).value();
}

// (True, what `make` turns the value into), (False, "İptal edildi.") for a stopped operation;
// the other failures are raised.
template <class T, class Make>
py::tuple pair_or_raise(ftp::FtpResult<T>&& r, Make&& make) {
    if (!r && r.error().kind == FtpError::Kind::Cancelled) return py::make_tuple(false, r.error().message);
    return py::make_tuple(true, make(value_or_raise(std::move(r))));
}

// The logged-in session that _connect_ftp hands its caller, who ends it with quit() or
// close() (or a with block).
struct FtpSessionObject {
    std::optional<ftp::Session> session;

    void quit() {
        if (!session) return;
        common::py::released([&] { session->quit(); });
        session.reset();
    }
    void close() { session.reset(); }
};

FtpSessionObject connect_ftp(BridgeObject&, py::handle target) {
    const Target t = target_from(target, kFtpFields);
    const std::stop_token stop = common::py::current_stop();
    auto session = common::py::released([&] { return ftp::connect(t, stop); });
    return FtpSessionObject{value_or_raise(std::move(session))};
}

py::tuple ftp_list(BridgeObject&, py::handle target, py::handle remote_path) {
    const Target t = target_from(target, kFtpFields);
    const std::string path = text_argument(remote_path, "remote_path");
    const std::stop_token stop = common::py::current_stop();
    // The records are made batch by batch while the listing still arrives.
    EntryRecords records;
    auto listed = common::py::released([&] {
        return ftp::list_in_batches(
            t, path, [&](std::vector<TargetEntry>& batch) { common::py::with_gil([&] { records.append(batch); }); },
            {}, stop);
    });
    return pair_or_raise(std::move(listed), [&](std::size_t) { return records.take(); });
}

py::tuple ftp_upload_file(BridgeObject&, py::handle target, py::handle local_file, py::handle remote_dir) {
    const Target t = target_from(target, kFtpFields);
    const std::string file = path_argument(local_file);
    const std::string dir = text_argument(remote_dir, "remote_dir");
    const std::stop_token stop = common::py::current_stop();
    return pair_or_raise(common::py::released([&] { return ftp::upload(t, file, dir, stop); }),
                         [](const std::string& message) { return message; });
}

py::tuple ftp_download_file(BridgeObject&, py::handle target, py::handle remote_file_path, py::handle local_dest) {
    const Target t = target_from(target, kFtpFields);
    const std::string remote = text_argument(remote_file_path, "remote_file_path");
    const std::string dest = path_argument(local_dest);
    const std::stop_token stop = common::py::current_stop();
    return pair_or_raise(common::py::released([&] { return ftp::download(t, remote, dest, stop); }),
                         [](const std::string& message) { return message; });
}

// The files' modification times in seconds since the epoch (a float), None where the server
// gives none: a cross backup's up-to-date test. `remote_file_paths` is a list of texts.
py::tuple ftp_file_times(BridgeObject&, py::handle target, py::handle remote_file_paths) {
    const Target t = target_from(target, kFtpFields);
    std::vector<std::string> paths;
    for (py::handle p : py::iter(remote_file_paths)) paths.push_back(text_argument(p, "remote_file_paths"));
    const std::stop_token stop = common::py::current_stop();
    return pair_or_raise(common::py::released([&] { return ftp::modification_times(t, paths, stop); }),
                         [](const std::vector<std::optional<std::int64_t>>& times) {
                             py::list out;
                             for (const auto& t : times) {
                                 if (t) {
                                     out.append(py::float_(static_cast<double>(*t)));
                                 } else {
                                     out.append(py::none());
                                 }
                             }
                             return out;
                         });
}

}  // namespace

void add_ftp_methods(BridgeClass& cls) {
    py::class_<FtpSessionObject>(cls, "FtpSession", "An open, logged-in FTP session; end it with quit().")
        .def("quit", &FtpSessionObject::quit, "Sends QUIT and closes the connection; errors are ignored.")
        .def("close", &FtpSessionObject::close, "Closes the connection without a word to the server.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](FtpSessionObject& s, py::args) { s.quit(); });
    cls.def("_connect_ftp", &connect_ftp, py::arg("target"));
    cls.def("_ftp_list", &ftp_list, py::arg("target"), py::arg("remote_path"));
    cls.def("_ftp_upload_file", &ftp_upload_file, py::arg("target"), py::arg("local_file"), py::arg("remote_dir"));
    cls.def("_ftp_download_file", &ftp_download_file, py::arg("target"), py::arg("remote_file_path"),
            py::arg("local_dest"));
    cls.def("_ftp_file_times", &ftp_file_times, py::arg("target"), py::arg("remote_file_paths"));
}

}  // namespace crosslink::binding
