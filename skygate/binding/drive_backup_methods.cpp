// OneDriveEngine: the backup-profile store and backup runs.
#include "common/python/cancellation.h"
#include "common/python/file_failures.h"
#include "common/python/gil.h"
#include "common/python/json_values.h"
#include "common/python/results.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/engine_object.h"
#include "skygate/binding/record_fields.h"
#include "skygate/binding/record_classes.h"
#include "skygate/drive/backup_run.h"
#include "skygate/drive/profile_store.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

namespace {

constexpr const char* kFields[] = {"id",         "name",              "local_dir", "remote_dir", "direction",
                                   "only_media", "auto_interval_min", "last_run",  "last_status"};

// A stored profile object as a record, its values as they were stored.
py::object record_of(const nlohmann::ordered_json& obj) {
    py::dict kwargs = common::py::json_to_python(obj);
    return backup_profile_class()(**kwargs);
}

nlohmann::ordered_json object_of(py::handle record) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const char* f : kFields) o[f] = common::py::python_to_json(record.attr(f));
    return o;
}

}  // namespace

void add_backup_methods(EngineClass& cls) {
    cls.def_static("load_backup_profiles", [] {
        const std::string& path = module_folders().backup_profiles_file;
        auto loaded = released([&] { return drive::load_backup_profiles(path); });
        py::list out;
        for (const auto& p : loaded.profiles) out.append(record_of(p));
        return out;
    });
    cls.def_static(
        "save_backup_profiles",
        [](py::iterable profiles) {
            std::vector<nlohmann::ordered_json> objects;
            for (auto p : profiles) objects.push_back(object_of(p));
            const std::string& path = module_folders().backup_profiles_file;
            released([&] { drive::save_backup_profiles(path, objects); });
        },
        py::arg("profiles"));
    cls.def(
        "run_backup_profile",
        [](EngineObject& self, py::handle profile, py::object progress_cb, py::handle failures) {
            BackupProfile p = backup_profile_for_run(profile);
            auto progress = common::py::progress_from(std::move(progress_cb));
            const std::stop_token stop = common::py::current_stop();
            auto failed_list = common::py::failures_argument(failures);
            common::FileFailures failed;
            auto r = released([&] { return drive::run_backup_profile(*self.engine, p, progress, stop, &failed); });
            common::py::append_failures(failed_list, failed);
            return common::py::flag_pair(r);
        },
        py::arg("profile"), py::arg("progress_cb") = py::none(), py::kw_only(), py::arg("failures") = py::none());
}

}  // namespace skygate::binding
