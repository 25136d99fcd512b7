// _gdrive_list, _gdrive_upload_file: the Google Drive client of "google_drive" targets. The
// API's address is the module attribute _GOOGLE_API_BASE, read at each call.
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/binding/target_client_glue.h"
#include "crosslink/bridge/gdrive/gdrive_client.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

// The module attribute is named here and looked up on every call, so reassigning
// `_GOOGLE_API_BASE` affects the next call.
constexpr const char* kApiBase = "_GOOGLE_API_BASE";

}  // namespace

void add_gdrive_methods(BridgeClass& cls) {
    cls.def(
        "_gdrive_list",
        [](BridgeObject&, py::handle target, py::object /*remote_path: one flat listing whatever it is*/) -> py::tuple {
            // Only the secret is read (kGoogleDriveFields), so a Drive target's host, port and
            // user play no part; a secret that is not text raises TypeError.
            const Target t = target_from(target, kGoogleDriveFields);
            const std::string base = module_text(kApiBase);
            // The stop token is taken while the GIL is still held, so the client can stop early
            // when the current cancellation fires.
            const std::stop_token stop = common::py::current_stop();
            // The GIL is released only around the network call; the lambda captures the locals by
            // reference, and they outlive it.
            auto r = common::py::released([&] { return gdrive::list(t, base, stop); });
            // A success carries the entries as TargetFileItem records, converted with the GIL held
            // again.
            return client_pair(r, entries_to_python);
        },
        py::arg("target"), py::arg("remote_path"));

    cls.def(
        "_gdrive_upload_file",
        [](BridgeObject&, py::handle target, py::handle local_file) -> py::tuple {
            const Target t = target_from(target, kGoogleDriveFields);
            const std::string local = path_argument(local_file);
            const std::string base = module_text(kApiBase);
            const std::stop_token stop = common::py::current_stop();
            auto r = common::py::released([&] { return gdrive::upload(t, local, base, stop); });
            return client_pair(r);
        },
        py::arg("target"), py::arg("local_file"));
}

}  // namespace crosslink::binding
