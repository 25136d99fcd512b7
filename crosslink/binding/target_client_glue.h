#pragma once
// What the target-client groups of MultiCloudBridgeEngine share: the core's ClientResult turned
// into the pair or the exception the caller sees, path arguments, and the module's endpoint
// attributes read at call time. Call with the GIL held.
#include <pybind11/pybind11.h>

#include <string>

#include "crosslink/bridge/targets/client_result.h"

namespace crosslink::binding {

// (False, message) for a failure of the exchange; raises the others: ValueError for a target
// that gives no usable address or a reply that cannot be read, OSError (of the errno's
// subclass, with the file) for a local file.
pybind11::tuple failure_pair(const ClientError& error);

// A path argument (text, bytes or any path-like object) as the file system's bytes.
std::string path_argument(pybind11::handle path);

// A text argument; anything else raises TypeError naming it ("remote_path must be str").
std::string text_argument(pybind11::handle value, const char* name);

// A text attribute of the crosslink module (an endpoint that a test may point elsewhere).
std::string module_text(const char* name);

}  // namespace crosslink::binding
