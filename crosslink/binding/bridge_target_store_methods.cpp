// load_targets, save_targets: the storage-target file and its secrets (target_store.h).
#include "common/python/fs_text.h"
#include "common/python/gil.h"
#include "common/python/json_values.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/bridge/targets/target_fields.h"
#include "crosslink/bridge/targets/target_store.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

using Json = nlohmann::ordered_json;

// The store of the file the module fixed at import, with the Secret Service of its folder.
targets::TargetStore store() {
    // The path comes from the module attribute fixed at import, read on every call.
    py::object file = py::module_::import("crosslink").attr("MULTICLOUD_FILE");
    const std::string path = common::py::fs_bytes(py::str(file));
    // Secrets are kept per folder, the parent of the targets file.
    const std::string folder = common::py::fs_bytes(py::str(file.attr("parent")));
    return targets::TargetStore(path, targets::secret_service_target_secrets(folder));
}

// The nine fields of a target record, in order; anything else is refused.
Json fields_of(py::handle target) {
    // Subclasses pass; any other object, even one with the same attributes, raises TypeError
    // naming its type.
    if (!py::isinstance(target, multicloud_target_class())) {
        PyErr_Format(PyExc_TypeError, "save_targets() takes MultiCloudTarget records, not %s",
                     Py_TYPE(target.ptr())->tp_name);
        throw py::error_already_set();
    }
    Json fields = Json::object();
    // ordered_json keeps insertion order, so the keys are saved in kFieldNames order.
    for (std::string_view name : targets::kFieldNames) {
        const std::string key(name);
        fields[key] = common::py::python_to_json(target.attr(key.c_str()));
    }
    return fields;
}

py::list load_targets(BridgeObject&) {
    targets::TargetStore s = store();
    // The file is read with the GIL released; the records are built afterwards, with it held
    // again.
    std::vector<Json> items = common::py::released([&] { return s.load(); });
    py::list out;
    py::handle cls = multicloud_target_class();
    for (const Json& item : items) {
        py::dict kwargs;
        for (const auto& [key, value] : item.items()) kwargs[py::str(key)] = common::py::json_to_python(value);
        // Each saved key becomes a keyword argument, so the stored keys must be names the record
        // class accepts.
        out.append(cls(**kwargs));
    }
    return out;
}

void save_targets(BridgeObject&, py::iterable targets) {
    std::vector<Json> items;
    // Every record is converted before the store is opened, so a wrong item raises before anything
    // is written.
    for (py::handle t : targets) items.push_back(fields_of(t));
    targets::TargetStore s = store();
    common::py::released([&] { s.save(items); });
}

}  // namespace

void add_target_store_methods(BridgeClass& cls) {
    cls.def("load_targets", &load_targets);
    cls.def("save_targets", &save_targets, py::arg("targets"));
}

}  // namespace crosslink::binding
