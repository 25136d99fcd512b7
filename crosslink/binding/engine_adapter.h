#pragma once
// The one adapter through which the crosslink core calls the OneDrive engine object the host
// handed in. The object is duck-typed: anything with the operations of
// crosslink/engine/drive_engine.h will do (the tests hand in fakes).
//
// Every operation may be called from any thread, with or without the GIL: it takes the GIL for
// the call into the engine object only, and a thread that gets here while the interpreter is
// finalising parks for good (see common/python/gil.h). The operations are called with the
// engine's positional argument forms (progress_cb of run_backup_profile by keyword); local
// paths go as text, the file system's bytes decoded as os.fsdecode decodes them (a path object
// made for every file of a backup cost more than the rest of the call). An
// error the engine object raises, or a reply that is not a (flag, payload) pair, reaches the
// caller as common::CallbackError carrying the original exception; the binding raises it
// again through its error translator. A stop token given with a call becomes, for that call,
// the current cancellation the engine object's operation reads (common/python/cancellation.h).
#include <pybind11/pybind11.h>

#include <memory>

#include "crosslink/engine/drive_engine.h"

namespace crosslink::binding {

// An adapter over `engine` (GIL held while making it).
std::shared_ptr<DriveEngine> drive_engine(pybind11::object engine);

// A Python object carried opaquely by the core (None becomes empty), and back again.
Opaque opaque(pybind11::object o);
pybind11::object from_opaque(const Opaque& o);

}  // namespace crosslink::binding
