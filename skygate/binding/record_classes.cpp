// CloudItem, BackupProfile and TransferRecord are plain value records (common/python/records.h);
// the classes are made once per process.
#include "skygate/binding/record_classes.h"

#include "common/python/records.h"
#include "skygate/account/functions.h"
#include "skygate/binding/binding.h"

namespace py = pybind11;

namespace skygate::binding {

namespace {

struct Classes {
    py::handle cloud_item;
    py::handle backup_profile;
    py::handle transfer_record;
};

py::object size_human(py::handle self) {
    if (py::bool_(self.attr("is_folder"))) {
        py::object count = self.attr("child_count");
        if (py::bool_(count)) return py::str("{} öğe").format(count);
        return py::str("Klasör");
    }
    return py::str(format_size_of(self.attr("size")));
}

py::object make_class(const char* name, const std::vector<common::py::RecordField>& fields, py::dict ns) {
    return common::py::make_record_class(name, "skygate", fields, std::move(ns));
}

const Classes& classes() {
    static Classes c;
    if (c.cloud_item) return c;
    py::object s = py::str("");
    py::object zero = py::int_(0);
    py::object zf = py::float_(0.0);
    py::object no = py::bool_(false);

    py::dict item_ns;
    item_ns["size_human"] = py::module_::import("builtins").attr("property")(py::cpp_function(&size_human));
    auto item = make_class("CloudItem",
                           {{"id", "str", {}}, {"name", "str", {}}, {"path", "str", {}}, {"is_folder", "bool", {}},
                            {"size", "int", zero}, {"modified_str", "str", s}, {"modified_ts", "float", zf},
                            {"category", "str", py::str("Dosya")}, {"mime_type", "str", s},
                            {"download_url", "str", s}, {"web_url", "str", s}, {"thumb_small_url", "str", s},
                            {"thumb_large_url", "str", s}, {"width", "int", zero}, {"height", "int", zero},
                            {"duration_ms", "int", zero}, {"child_count", "int", zero}},
                           item_ns);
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
    c.cloud_item = item.release();
    c.backup_profile = profile.release();
    c.transfer_record = record.release();
    return c;
}

}  // namespace

void add_records(py::module_& m) {
    const Classes& c = classes();
    m.attr("CloudItem") = c.cloud_item;
    m.attr("BackupProfile") = c.backup_profile;
    m.attr("TransferRecord") = c.transfer_record;
}

py::object to_python(const CloudItem& i) {
    return classes().cloud_item(i.id, i.name, i.path, i.is_folder, i.size, i.modified_str, i.modified_ts,
                                       i.category, i.mime_type, i.download_url, i.web_url, i.thumb_small_url,
                                       i.thumb_large_url, i.width, i.height, i.duration_ms, i.child_count);
}

py::handle backup_profile_class() { return classes().backup_profile; }

py::object to_python(const BackupProfile& p) {
    return classes().backup_profile(p.id, p.name, p.local_dir, p.remote_dir, p.direction, p.only_media,
                                           p.auto_interval_min, p.last_run, p.last_status);
}

py::object to_python(const TransferRecord& r) {
    return classes().transfer_record(r.timestamp, r.direction, r.filename, r.size_str, r.status, r.detail);
}

}  // namespace skygate::binding
