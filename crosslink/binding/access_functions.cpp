// Module functions that let the host serve on loopback under the local WebDAV server's rule:
// only the local user who runs the process may use such a server.
#include <optional>

#include "common/python/gil.h"
#include "crosslink/binding/crosslink_module_parts.h"
#include "crosslink/mount/webdav_server/access_check.h"

namespace py = pybind11;
using common::py::released;

namespace crosslink::binding {

void add_access_functions(py::module_& m) {
    m.def(
        "loopback_peer_uid",
        [](std::uint16_t peer_port, std::uint16_t server_port) -> py::object {
            auto uid = released([&] { return mount::loopback_peer_uid(peer_port, server_port); });
            if (!uid) return py::none();
            return py::int_(*uid);
        },
        py::arg("peer_port"), py::arg("server_port"),
        "The user id owning the loopback TCP connection from 127.0.0.1:peer_port to 127.0.0.1:server_port, as "
        "the kernel lists it; None when no such connection is listed.");
}

}  // namespace crosslink::binding
