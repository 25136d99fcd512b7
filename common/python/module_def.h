#pragma once
// Extension modules with multi-phase initialisation: the import entry hands the interpreter
// a module definition whose exec slot fills the module with pybind11. A second import in
// the same process runs the exec slot again on a new module object.
#include <pybind11/pybind11.h>

namespace common::py {

using ExecFunction = void (*)(pybind11::module_& m);

// Returns the definition object for PyInit_<name>; `exec` runs for every module object made
// from it. Errors thrown by `exec` become the import's exception. `create_slot`, when given,
// makes the module object in place of the interpreter (Py_mod_create).
PyObject* module_definition(PyModuleDef* def, const char* name, const char* doc, int (*exec_slot)(PyObject*),
                            PyObject* (*create_slot)(PyObject* spec, PyModuleDef* def) = nullptr);

// The body of an exec slot: runs `exec` on the module with pybind11's internals ready.
int run_exec(PyObject* module, ExecFunction exec);

}  // namespace common::py
