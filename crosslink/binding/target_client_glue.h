#pragma once
// What the target-client groups of MultiCloudBridgeEngine share: the core's client results turned
// into the pair or the exception the caller sees, path arguments, and the module's endpoint
// attributes read at call time. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <string>

#include "common/python/results.h"
#include "common/result.h"

namespace crosslink::binding {

// Returns for a failure of the exchange (Kind::Failed) and a stopped one (Kind::Cancelled);
// raises the others: ValueError for a
// target that gives no usable address or a reply that cannot be read, OSError (of the errno's
// subclass, with the file) for a local file.
void raise_unless_failed(const common::Error& error);

// The pair of a client's result: (True, the value as `make` turns it, or the value's text) or
// (False, message) for a failure of the exchange; the other errors are raised as above.
template <class T, class... Make>
pybind11::tuple client_pair(const common::Result<T>& r, Make&&... make) {
    if (!r) raise_unless_failed(r.error());
    return common::py::flag_pair(r, std::forward<Make>(make)...);
}

// A path argument (text, bytes or any path-like object) as the file system's bytes.
std::string path_argument(pybind11::handle path);

// A text argument; anything else raises TypeError naming it ("remote_path must be str").
std::string text_argument(pybind11::handle value, const char* name);

// A text attribute of the crosslink module (an endpoint that a test may point elsewhere).
std::string module_text(const char* name);

}  // namespace crosslink::binding
