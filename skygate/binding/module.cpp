// Import entry of the OneDrive engine module.
#include "common/python/module_def.h"
#include "skygate/binding/binding.h"

namespace {

void exec_skygate(pybind11::module_& m) {
    using namespace skygate::binding;
    add_constants(m);
    add_functions(m);
    add_records(m);
}

int exec_slot(PyObject* module) { return common::py::run_exec(module, exec_skygate); }

PyModuleDef definition;

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_skygate() {
    return common::py::module_definition(&definition, "skygate", "OneDrive engine: sign-in, Graph transport, drive operations.",
                                         exec_slot);
}
