// ExternalDiskInfo, MultiCloudTarget and TargetFileItem are plain value records
// (common/python/dataclass_records.h) of this module; the text form of MultiCloudTarget never shows
// `secret_or_token`. The classes are made once per process.
#include "crosslink/binding/bridge_records.h"

#include <charconv>

#include "common/python/dataclass_records.h"
#include "common/python/fs_text.h"
#include "common/python/size_text.h"
#include "crosslink/binding/crosslink_module_parts.h"
#include "crosslink/bridge/targets/provider_label.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

// Handles to the three classes and the maker that fills TargetFileItem records field by field;
// classes() fills them once, and none is ever released.
struct BridgeRecordClasses {
    py::handle disk;
    py::handle target;
    py::handle entry;
    const common::py::RecordMaker* entry_maker = nullptr;
};

// The label of a known provider identifier, else the value itself (an unhashable value
// raises TypeError, as a table lookup would).
py::object provider_label_of(py::handle self) {
    py::object provider = self.attr("provider");
    // Hashing first gives an unhashable provider the same TypeError a dict lookup would, before
    // any text check.
    if (PyObject_Hash(provider.ptr()) == -1) throw py::error_already_set();
    if (PyUnicode_Check(provider.ptr())) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(provider.ptr(), &size);
        if (text == nullptr) {
            PyErr_Clear();  // lone surrogates: no identifier
            return provider;
        }
        const std::string_view id(text, static_cast<std::size_t>(size));
        std::string label = provider_label(id);
        // provider_label gives the identifier back for an unknown provider, so an equal label
        // means no known one; the original object is then returned unchanged, e.g. "foo" yields
        // the very object read.
        if (label != id) return py::str(label);
    }
    return provider;
}

py::object size_human_of(py::handle self) {
    // A folder shows "Klasör" whatever its size field holds.
    if (py::bool_(self.attr("is_folder"))) return py::str("Klasör");
    return py::str(common::py::format_size_of(self.attr("size")));
}

// Wraps a C++ getter in builtins.property, making a read-only computed attribute of the class
// namespace.
py::object property(py::object (*getter)(py::handle)) {
    return py::module_::import("builtins").attr("property")(py::cpp_function(getter));
}

const BridgeRecordClasses& classes() {
    static BridgeRecordClasses c;
    // c.disk is assigned only after every class and the maker exist, so a throw during setup
    // leaves it empty and the next call builds everything again.
    if (c.disk) return c;
    using common::py::make_record_class;
    py::object empty = py::str("");
    py::object zero = py::int_(0);
    py::object zero_float = py::float_(0.0);

    auto disk = make_record_class("ExternalDiskInfo", "crosslink",
                                  {{"name", "str"}, {"label", "str"}, {"model", "str"}, {"size_str", "str"},
                                   {"avail_str", "str"}, {"use_pct", "str"}, {"mountpoint", "str"},
                                   {"transport", "str"}, {"is_removable", "bool"}},
                                  py::dict());
    py::dict target_ns;
    target_ns["provider_label"] = property(&provider_label_of);
    // Fields from port on have defaults; the false on secret_or_token is what keeps it out of the
    // text form.
    auto target = make_record_class("MultiCloudTarget", "crosslink",
                                    {{"id", "str"}, {"name", "str"}, {"provider", "str"}, {"host_or_path", "str"},
                                     {"port", "int", zero}, {"username", "str", empty},
                                     {"secret_or_token", "str", empty, false}, {"remote_root", "str", py::str("/")},
                                     {"extra_json", "str", empty}},
                                    target_ns);
    py::dict entry_ns;
    entry_ns["size_human"] = property(&size_human_of);
    // Kept as a named vector because the maker needs the field order the class was made with;
    // make_entry passes its values positionally in this order.
    const std::vector<common::py::RecordField> entry_fields = {{"name", "str"},           {"path", "str"},
                                                               {"is_folder", "bool"},     {"size", "int", zero},
                                                               {"modified_str", "str", empty}, {"extra_id", "str", empty},
                                                               {"modified_ts", "float", zero_float}};
    auto entry = make_record_class("TargetFileItem", "crosslink", entry_fields, entry_ns);
    c.entry_maker = new common::py::RecordMaker(entry, entry_fields);
    // Kept for the life of the process: records outlive any one module object.
    c.disk = disk.release();
    c.target = target.release();
    c.entry = entry.release();
    return c;
}

// Only a str passes; e.g. a username of None raises TypeError "username must be text".
std::string text_field(py::handle record, const char* name) {
    py::object v = record.attr(name);
    if (!PyUnicode_Check(v.ptr())) throw py::type_error(std::string(name) + " must be text");
    return v.cast<std::string>();
}

// A whole number, or a text of ASCII digits; one beyond 64 bits is -1 (no port).
std::int64_t port_field(py::handle record) {
    py::object v = record.attr("port");
    if (PyLong_Check(v.ptr())) {
        int overflow = 0;
        // Values beyond long long set the overflow flag and become -1, e.g. 2**70; a bool is an
        // int here, so True gives 1.
        const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
        return overflow != 0 ? -1 : static_cast<std::int64_t>(n);
    }
    if (PyUnicode_Check(v.ptr())) {
        const std::string text = v.cast<std::string>();
        // Only a non-empty run of ASCII digits is parsed: "21" gives 21, "99999999999999999999" is
        // out of range and gives -1, while " 21", "+21" and "" fall through to TypeError.
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            return ec == std::errc() ? n : -1;
        }
    }
    // Any other type, a float included, is refused.
    throw py::type_error("port must be a whole number");
}

}  // namespace

void add_records(py::module_& m) {
    const BridgeRecordClasses& c = classes();
    // Every module object gets the same class objects, since classes() builds them once per
    // process.
    m.attr("ExternalDiskInfo") = c.disk;
    m.attr("MultiCloudTarget") = c.target;
    m.attr("TargetFileItem") = c.entry;
}

py::handle external_disk_info_class() { return classes().disk; }
py::handle multicloud_target_class() { return classes().target; }
py::handle target_file_item_class() { return classes().entry; }

Target target_from(py::handle r, unsigned fields) {
    Target t;
    if (fields & kReadsProvider) t.provider = text_field(r, "provider");
    // A yandex_disk target's host_or_path is never read, so even a non-text host raises nothing;
    // this holds only when the provider is read as well.
    const bool fixed_host = (fields & kReadsProvider) && t.provider == kProviderYandex;
    if ((fields & kReadsHost) && !fixed_host) t.host_or_path = text_field(r, "host_or_path");
    if (fields & kReadsPort) t.port = port_field(r);
    if (fields & kReadsUser) t.username = text_field(r, "username");
    if (fields & kReadsSecret) t.secret = text_field(r, "secret_or_token");
    return t;
}

namespace {

// An entry's record made straight into its fields; dates and sizes repeat in a listing and
// are shared. A local listing's names are the file system's bytes, a server's are UTF-8.
py::object make_entry(const TargetEntry& e, common::py::SharedValues& shared, bool local_names = false) {
    const auto text = local_names ? common::py::new_fs_text : common::py::new_text;
    // Each value is a new reference for the maker, in entry_fields order; sizes under 1024 come
    // from the shared cache, and larger ones get a fresh int each.
    PyObject* values[] = {text(e.name),
                          text(e.path),
                          Py_NewRef(e.is_folder ? Py_True : Py_False),
                          e.size < 1024 ? shared.number(e.size) : PyLong_FromLongLong(e.size),
                          shared.text(e.modified_str),
                          shared.text(e.extra_id),
                          PyFloat_FromDouble(e.modified_ts)};
    return classes().entry_maker->make(values, std::size(values));
}

}  // namespace

py::object to_python(const TargetEntry& e) {
    // A fresh cache per call, so single records share nothing with each other.
    common::py::SharedValues shared(4);
    return make_entry(e, shared);
}

namespace {

py::list records_of(const std::vector<TargetEntry>& entries, bool local_names) {
    common::py::SharedValues shared;
    // The list is made at its final length and filled in place; `out` owns it from the start, so a
    // throw from make_entry frees the part already filled.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(entries.size()));
    if (list == nullptr) throw py::error_already_set();
    py::list out = py::reinterpret_steal<py::list>(list);
    for (std::size_t i = 0; i < entries.size(); ++i)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), make_entry(entries[i], shared, local_names).release().ptr());
    return out;
}

}  // namespace

py::list to_python(const std::vector<TargetEntry>& entries) { return records_of(entries, false); }

py::list local_records(const std::vector<TargetEntry>& entries) { return records_of(entries, true); }

// The cache lives as long as the object, so texts and numbers repeated in later batches reuse
// earlier values.
EntryRecords::EntryRecords() : shared_(std::make_unique<common::py::SharedValues>()) {}
EntryRecords::~EntryRecords() = default;

void EntryRecords::append(const std::vector<TargetEntry>& batch) {
    for (const TargetEntry& e : batch) {
        py::object record = make_entry(e, *shared_);
        // PyList_Append adds its own reference; `record` drops its own at the end of the
        // iteration.
        if (PyList_Append(records_.ptr(), record.ptr()) != 0) throw py::error_already_set();
    }
}

}  // namespace crosslink::binding
