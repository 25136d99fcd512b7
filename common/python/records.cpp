/*
 * Builds a dataclass from field descriptions through dataclasses.make_dataclass.
 */
#include "common/python/records.h"

namespace common::py {

namespace pyb = pybind11;

pyb::object make_record_class(const char* name, const char* module, const std::vector<RecordField>& fields,
                              pyb::dict ns) {
    pyb::module_ dc = pyb::module_::import("dataclasses");
    pyb::module_ builtins = pyb::module_::import("builtins");
    pyb::list spec;
    for (const auto& f : fields) {
        // The type is looked up by name in builtins, so an unknown name raises AttributeError.
        pyb::object type = builtins.attr(f.type);
        pyb::dict options;
        if (f.default_value) options["default"] = f.default_value;
        if (!f.in_text_form) options["repr"] = pyb::bool_(false);
        // A field with neither a default nor hidden text stays a bare (name, type) pair; otherwise
        // dataclasses.field carries the options.
        if (options.empty()) {
            spec.append(pyb::make_tuple(f.name, type));
        } else {
            spec.append(pyb::make_tuple(f.name, type, dc.attr("field")(**options)));
        }
    }
    return dc.attr("make_dataclass")(name, spec, pyb::arg("namespace") = ns, pyb::arg("module") = module);
}

}  // namespace common::py
