// _get_webdav_base_url, _webdav_headers, _webdav_list, _webdav_upload_file,
// _webdav_download_file: the WebDAV client of "webdav" and "yandex_disk" targets. The Yandex
// Disk endpoint is the module attribute _YANDEX_WEBDAV_BASE, read at each call.
#include "common/python/cancellation.h"
#include "common/python/gil.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/binding/target_client_glue.h"
#include "crosslink/bridge/webdav/address.h"
#include "crosslink/bridge/webdav/webdav_client.h"
#include "crosslink/bridge/webdav/headers.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

// Named here and looked up on every call, so a reassigned `_YANDEX_WEBDAV_BASE` takes effect on
// the next call.
constexpr const char* kYandexBase = "_YANDEX_WEBDAV_BASE";

}  // namespace

void add_webdav_methods(BridgeClass& cls) {
    cls.def(
        "_get_webdav_base_url",
        [](BridgeObject&, py::handle target) {
            // Only provider and host are read, and for yandex_disk not the host; the module's
            // Yandex endpoint is passed along with them.
            return webdav::base_url(target_from(target, kReadsProvider | kReadsHost), module_text(kYandexBase));
        },
        py::arg("target"));

    cls.def(
        "_webdav_headers",
        [](BridgeObject&, py::handle target, py::object extra) {
            std::vector<common::http::Header> pairs;
            // `extra` may be None or any object whose items() yields pairs; a name or value that
            // cannot convert to std::string makes the cast raise.
            if (!extra.is_none()) {
                for (auto item : extra.attr("items")()) {
                    auto pair = item.cast<py::tuple>();
                    pairs.push_back({pair[0].cast<std::string>(), pair[1].cast<std::string>()});
                }
            }
            py::dict out;
            // Only user and secret are read, and only after `extra` has converted without error.
            const Target t = target_from(target, kReadsUser | kReadsSecret);
            // Headers are inserted in the order request_headers gives them, so a repeated name
            // keeps its last value in the dict.
            for (const auto& h : webdav::request_headers(t, pairs)) out[py::str(h.name)] = h.value;
            return out;
        },
        py::arg("target"), py::arg("extra") = py::none());

    cls.def(
        "_webdav_list",
        [](BridgeObject&, py::handle target, const std::string& remote_path) -> py::tuple {
            const Target t = target_from(target, kWebdavFields);
            const std::string base = module_text(kYandexBase);
            const std::stop_token stop = common::py::current_stop();
            // The `{}` passes no extra headers to the listing request.
            auto r = common::py::released([&] { return webdav::list(t, remote_path, base, {}, stop); });
            return client_pair(r, entries_to_python);
        },
        py::arg("target"), py::arg("remote_path"));

    cls.def(
        "_webdav_upload_file",
        [](BridgeObject&, py::handle target, py::handle local_file, const std::string& remote_dir) {
            const Target t = target_from(target, kWebdavFields);
            // The local path is converted while the GIL is held, since no Python object may be
            // used once it is released.
            const std::string local = path_argument(local_file);
            const std::string base = module_text(kYandexBase);
            const std::stop_token stop = common::py::current_stop();
            // No converter is given, so only the plain success-or-failure pair comes back.
            return client_pair(common::py::released([&] { return webdav::upload(t, local, remote_dir, base, stop); }));
        },
        py::arg("target"), py::arg("local_file"), py::arg("remote_dir"));

    cls.def(
        "_webdav_download_file",
        [](BridgeObject&, py::handle target, const std::string& remote_file_path, py::handle local_dest) {
            const Target t = target_from(target, kWebdavFields);
            // The destination path is converted before release, like the source path of an upload.
            const std::string dest = path_argument(local_dest);
            const std::string base = module_text(kYandexBase);
            const std::stop_token stop = common::py::current_stop();
            return client_pair(
                common::py::released([&] { return webdav::download(t, remote_file_path, dest, base, stop); }));
        },
        py::arg("target"), py::arg("remote_file_path"), py::arg("local_dest"));
}

}  // namespace crosslink::binding
