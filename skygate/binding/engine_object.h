#pragma once
// The Python-facing engine object: owns the core engine and the lock object `_lock`.
#include <memory>

#include <pybind11/pybind11.h>

#include "skygate/account/engine.h"

namespace skygate::binding {

struct EngineObject {
    std::shared_ptr<Engine> engine;
    pybind11::object lock;  // the `_lock` attribute, one object per engine
};

// Builds the class once per process and binds it into the module (the methods of each
// subsystem are added by their own files).
void add_engine_class(pybind11::module_& m);

using EngineClass = pybind11::class_<EngineObject>;
void add_account_methods(EngineClass& cls);

// The folders fixed at module load.
const account::Folders& module_folders();

}  // namespace skygate::binding
