/*
 * Builds the module definition for multi-phase initialisation, and runs an exec body so that every
 * C++ exception leaves a pending Python exception and -1, as the exec slot requires.
 */
#include "common/python/module_def.h"

#include "common/python/errors.h"
#include "common/python/object_arenas.h"

namespace common::py {

namespace pyb = pybind11;

PyObject* module_definition(PyModuleDef* def, const char* name, const char* doc, int (*exec_slot)(PyObject*),
                            PyObject* (*create_slot)(PyObject* spec, PyModuleDef* def)) {
    // Each module has its own definition and slot table; they live for the process.
    auto* own_slots = new PyModuleDef_Slot[3]{{Py_mod_exec, reinterpret_cast<void*>(exec_slot)}, {0, nullptr}, {0, nullptr}};
    // With a create slot the table is {create, exec, end}; without one it is {exec, end, end}, and
    // the zero entry ends the table.
    if (create_slot != nullptr) {
        own_slots[1] = own_slots[0];
        own_slots[0] = {Py_mod_create, reinterpret_cast<void*>(create_slot)};
    }
    *def = PyModuleDef{PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, own_slots, nullptr, nullptr, nullptr};
    return PyModuleDef_Init(def);
}

int run_exec(PyObject* module, ExecFunction exec) {
    try {
        // pybind11's internals are readied before the arena allocator, the translators and `exec`.
        pyb::detail::get_internals();
        use_large_page_arenas();
        register_error_translators();
        auto m = pyb::reinterpret_borrow<pyb::module_>(module);
        exec(m);
        return 0;
    } catch (pyb::error_already_set& e) {
        e.restore();
    } catch (const OsError& e) {
        // The error_already_set that raise_os_error throws is restored as the pending exception.
        try {
            raise_os_error(e);
        } catch (pyb::error_already_set& err) {
            err.restore();
        }
    } catch (const std::exception& e) {
        // Any other standard exception becomes an ImportError carrying its message.
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

}  // namespace common::py
