// Import entry of the multi-cloud module.
//
// The module keeps process-wide state, so there is one module object per process: a second
// creation in the same interpreter (after the module was dropped from sys.modules) hands back
// that object without running the body again, and a creation from another interpreter of the
// process is refused. The object is kept only once its body has run through: a failed import
// leaves nothing behind and may be tried again.
#include "common/http/curl_handle.h"
#include "common/python/cancellation.h"
#include "common/python/module_def.h"
#include "crosslink/binding/crosslink_module_parts.h"

namespace {

PyObject* the_module = nullptr;               // set once a body has run through
PyInterpreterState* home_interpreter = nullptr;  // the interpreter of the first creation

void exec_crosslink(pybind11::module_& m) {
    using namespace crosslink::binding;
    common::http::global_init();
    bind_skygate_names(m);
    common::py::add_cancellation_class(m);  // the class skygate made
    add_constants(m);
    add_records(m);
    add_mount_class(m);
    add_bridge_class(m);
    add_access_functions(m);
}

PyObject* create_slot(PyObject* spec, PyModuleDef*) {
    PyInterpreterState* here = PyInterpreterState_Get();
    if (home_interpreter == nullptr) home_interpreter = here;
    if (here != home_interpreter) {
        PyErr_SetString(PyExc_ImportError, "crosslink can be loaded in one interpreter of a process only");
        return nullptr;
    }
    if (the_module != nullptr) return Py_NewRef(the_module);
    PyObject* name = PyObject_GetAttrString(spec, "name");
    if (name == nullptr) return nullptr;
    PyObject* module = PyModule_NewObject(name);
    Py_DECREF(name);
    return module;
}

int exec_slot(PyObject* module) {
    if (module == the_module) return 0;
    const int rc = common::py::run_exec(module, exec_crosslink);
    if (rc == 0) the_module = Py_NewRef(module);
    return rc;
}

PyModuleDef definition;

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_crosslink() {
    return common::py::module_definition(&definition, "crosslink",
                                         "Storage targets, cross backup and the local mount bridge over the OneDrive engine.",
                                         exec_slot, create_slot);
}
