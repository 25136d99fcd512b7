// CloudItem, BackupProfile and TransferRecord are plain value records (common/python/dataclass_records.h);
// the classes are made once per process.
#include "skygate/binding/record_classes.h"

#include "common/python/dataclass_records.h"
#include "common/python/size_text.h"
#include "skygate/binding/skygate_module_parts.h"

namespace py = pybind11;

namespace skygate::binding {

namespace {

struct SkygateRecordClasses {
    py::handle cloud_item;
    py::handle backup_profile;
    py::handle transfer_record;
    const common::py::RecordMaker* cloud_item_maker = nullptr;
};

py::object size_human(py::handle self) {
    if (py::bool_(self.attr("is_folder"))) {
        py::object count = self.attr("child_count");
        if (py::bool_(count)) return py::str("{} öğe").format(count);
        return py::str("Klasör");
    }
    return py::str(common::py::format_size_of(self.attr("size")));
}

py::object make_class(const char* name, const std::vector<common::py::RecordField>& fields, py::dict ns) {
    return common::py::make_record_class(name, "skygate", fields, std::move(ns));
}

const SkygateRecordClasses& classes() {
    static SkygateRecordClasses c;
    if (c.cloud_item) return c;
    py::object s = py::str("");
    py::object zero = py::int_(0);
    py::object zf = py::float_(0.0);
    py::object no = py::bool_(false);

    py::dict item_ns;
    item_ns["size_human"] = py::module_::import("builtins").attr("property")(py::cpp_function(&size_human));
    const std::vector<common::py::RecordField> item_fields = {
        {"id", "str", {}}, {"name", "str", {}}, {"path", "str", {}}, {"is_folder", "bool", {}},
        {"size", "int", zero}, {"modified_str", "str", s}, {"modified_ts", "float", zf},
        {"category", "str", py::str("Dosya")}, {"mime_type", "str", s},
        {"download_url", "str", s}, {"web_url", "str", s}, {"thumb_small_url", "str", s},
        {"thumb_large_url", "str", s}, {"width", "int", zero}, {"height", "int", zero},
        {"duration_ms", "int", zero}, {"child_count", "int", zero}};
    auto item = make_class("CloudItem", item_fields, item_ns);
    auto profile = make_class("BackupProfile",
                              {{"id", "str", {}}, {"name", "str", {}}, {"local_dir", "str", {}},
                               {"remote_dir", "str", {}}, {"direction", "str", {}}, {"only_media", "bool", no},
                               {"auto_interval_min", "int", zero}, {"last_run", "str", py::str("Henüz çalıştırılmadı")},
                               {"last_status", "str", py::str("Bekliyor")}},
                              py::dict());
    auto record = make_class("TransferRecord",
                             {{"timestamp", "str", {}}, {"direction", "str", {}}, {"filename", "str", {}},
                              {"size_str", "str", {}}, {"status", "str", {}}, {"detail", "str", {}}},
                             py::dict());
    // Kept for the life of the process: records outlive any one module object.
    c.cloud_item_maker = new common::py::RecordMaker(item, item_fields);
    c.cloud_item = item.release();
    c.backup_profile = profile.release();
    c.transfer_record = record.release();
    return c;
}

}  // namespace

void add_records(py::module_& m) {
    const SkygateRecordClasses& c = classes();
    m.attr("CloudItem") = c.cloud_item;
    m.attr("BackupProfile") = c.backup_profile;
    m.attr("TransferRecord") = c.transfer_record;
}

py::object CloudItemRecords::make(const CloudItem& i) {
    using common::py::new_text;
    PyObject* small = new_text(i.thumb_small_url);
    PyObject* large = i.thumb_large_url == i.thumb_small_url && small != nullptr ? Py_NewRef(small)
                                                                                 : new_text(i.thumb_large_url);
    PyObject* values[] = {new_text(i.id),
                          new_text(i.name),
                          new_text(i.path),
                          Py_NewRef(i.is_folder ? Py_True : Py_False),
                          PyLong_FromLongLong(i.size),
                          new_text(i.modified_str),
                          PyFloat_FromDouble(i.modified_ts),
                          shared_.text(i.category),
                          shared_.text(i.mime_type),
                          new_text(i.download_url),
                          new_text(i.web_url),
                          small,
                          large,
                          shared_.number(i.width),
                          shared_.number(i.height),
                          PyLong_FromLongLong(i.duration_ms),
                          shared_.number(i.child_count)};
    return classes().cloud_item_maker->make(values, std::size(values));
}

py::object to_python(const CloudItem& i) { return CloudItemRecords().make(i); }

py::handle backup_profile_class() { return classes().backup_profile; }

py::object to_python(const BackupProfile& p) {
    return classes().backup_profile(p.id, p.name, p.local_dir, p.remote_dir, p.direction, p.only_media,
                                           p.auto_interval_min, p.last_run, p.last_status);
}

py::object to_python(const TransferRecord& r) {
    return classes().transfer_record(r.timestamp, r.direction, r.filename, r.size_str, r.status, r.detail);
}

}  // namespace skygate::binding
