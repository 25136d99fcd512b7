/*
 * Turns the core's client errors into the pair or exception a Python caller sees, and converts
 * path, text and module-attribute arguments to strings. Everything here touches Python objects, so
 * the GIL must be held.
 */
#include "crosslink/binding/target_client_glue.h"

#include "common/fs/os_error.h"
#include "common/python/errors.h"

namespace py = pybind11;

namespace crosslink::binding {

void raise_unless_failed(const common::Error& error) {
    switch (error.kind) {
        case common::Error::Kind::Failed:
        case common::Error::Kind::Cancelled: return;
        case common::Error::Kind::Os: common::py::raise_os_error(common::OsError(error.err_no, error.path));
        default: break;  // Refused, Malformed (the clients give no other kinds)
    }
    throw py::value_error(error.message);
}

std::string path_argument(py::handle path) {
    // os.fsencode encodes str with the file-system encoding, passes bytes through and accepts
    // path-like objects.
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

std::string text_argument(py::handle value, const char* name) {
    if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(name) + " must be str");
    return value.cast<std::string>();
}

std::string module_text(const char* name) {
    // Read on every call, so a test that reassigns the attribute is seen at once.
    py::object value = py::module_::import("crosslink").attr(name);
    if (!py::isinstance<py::str>(value)) throw py::type_error(std::string("crosslink.") + name + " must be text");
    return value.cast<std::string>();
}

}  // namespace crosslink::binding
