#include "skygate/binding/record_fields.h"

#include <cmath>
#include <string>

#include "common/python/arguments.h"
#include "skygate/binding/drive_methods.h"

namespace py = pybind11;

namespace skygate::binding {

namespace {

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// Reads one record's fields, naming the record and the field in every refusal.
class Fields {
public:
    Fields(py::handle obj, const char* record) : obj_(obj), record_(record) {}

    // A text field: str only.
    std::string text(const char* field) const {
        py::object v = obj_.attr(field);
        if (!PyUnicode_Check(v.ptr())) refuse(field, "must be str, not " + type_name(v));
        return v.cast<std::string>();
    }

    // A field that is only compared with fixed texts: a value that is not text equals none.
    std::string compared_text(const char* field) const {
        py::object v = obj_.attr(field);
        return PyUnicode_Check(v.ptr()) ? v.cast<std::string>() : std::string();
    }

    // A field used as text the way the interpreter formats it (str() of the value).
    std::string formatted(const char* field) const { return py::str(obj_.attr(field)).cast<std::string>(); }

    // A local folder: str or a path object, as the file functions take it.
    std::string path(const char* field) const {
        py::object v = obj_.attr(field);
        try {
            return common::py::path_text(v);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError)) throw;
            refuse(field, "must be str or a path object, not " + type_name(v));
        }
    }

    // A whole number: an int (bool included), or a float with a whole value such as 300.0.
    int64_t whole(const char* field) const {
        py::object v = obj_.attr(field);
        if (PyLong_Check(v.ptr())) {
            int overflow = 0;
            const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
            if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (overflow != 0) {
                PyErr_SetString(PyExc_OverflowError, (name(field) + " is out of range").c_str());
                throw py::error_already_set();
            }
            return n;
        }
        if (PyFloat_Check(v.ptr())) {
            const double d = PyFloat_AsDouble(v.ptr());
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
            refuse(field, "must be a whole number, not " + py::repr(v).cast<std::string>());
        }
        refuse(field, "must be int, not " + type_name(v));
    }

    // A number that only adds something when usable (a file's time): anything but an int or
    // a finite float counts as 0.0, "unknown".
    double seconds(const char* field) const { return common::py::seconds_or_zero(obj_.attr(field)); }

    bool truth(const char* field) const {
        const int r = PyObject_IsTrue(obj_.attr(field).ptr());
        if (r < 0) throw py::error_already_set();
        return r != 0;
    }

private:
    std::string name(const char* field) const { return std::string(record_) + " field '" + field + "'"; }
    [[noreturn]] void refuse(const char* field, const std::string& why) const {
        throw py::type_error(name(field) + " " + why);
    }

    py::handle obj_;
    const char* record_;
};

}  // namespace

CloudItem cloud_item_for(py::handle obj, ItemUse use) {
    const Fields f(obj, "CloudItem");
    CloudItem i;
    if (use == ItemUse::Thumbnail) {
        i.thumb_large_url = f.text("thumb_large_url");
        i.thumb_small_url = f.text("thumb_small_url");
    } else {
        i.name = f.text("name");
        i.is_folder = f.truth("is_folder");
        if (i.is_folder) i.path = f.text("path");
    }
    if (use != ItemUse::Download || !i.is_folder) {
        i.download_url = f.text("download_url");
        i.id = f.formatted("id");
        i.size = f.whole("size");
    }
    if (use != ItemUse::Thumbnail && !i.is_folder) i.modified_ts = f.seconds("modified_ts");
    if (use != ItemUse::Download) i.category = f.compared_text("category");
    return i;
}

BackupProfile backup_profile_for_run(py::handle obj) {
    const Fields f(obj, "BackupProfile");
    BackupProfile p;
    p.id = f.text("id");
    p.name = f.text("name");
    p.local_dir = f.path("local_dir");
    p.remote_dir = f.text("remote_dir");
    p.direction = f.compared_text("direction");
    p.only_media = f.truth("only_media");
    return p;
}

}  // namespace skygate::binding
