// check_target and disk_usage: the checks the host makes before it saves a target and when it
// shows a disk, each with the GIL released around the core call.
//
// check_target(target) -> (reason, message): reason "ok" (message empty) or one of
// "unknown_host", "refused", "timeout", "login", "host_key", "missing_folder", "read_only",
// "failed", with a Turkish line for the user. It reads the fields the clients read and the
// target's remote_root; each step waits at most crosslink.TARGET_CHECK_TIMEOUT seconds.
//
// disk_usage(path) -> {"total", "used", "available", "reserved", "use_percent"}: byte counts
// that add up, and df's share; OSError (of the errno's subclass) when statvfs fails.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <string>

#include "common/python/errors.h"
#include "common/python/gil.h"
#include "crosslink/binding/bridge_methods.h"
#include "crosslink/binding/bridge_records.h"
#include "crosslink/binding/target_client_glue.h"
#include "crosslink/bridge/check/target_check.h"
#include "crosslink/bridge/disks/disk_usage.h"

namespace py = pybind11;

namespace crosslink::binding {

namespace {

std::chrono::milliseconds check_timeout() {
    const double seconds = py::module_::import("crosslink").attr("TARGET_CHECK_TIMEOUT").cast<double>();
    if (!(seconds > 0) || !std::isfinite(seconds)) throw py::value_error("TARGET_CHECK_TIMEOUT must be a positive number");
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

// The fields a provider's client reads, and the provider itself.
unsigned check_fields(const std::string& provider) {
    if (provider == kProviderDisk) return kReadsProvider | kReadsHost;
    if (provider == kProviderWebdav || provider == kProviderYandex) return kWebdavFields;
    if (provider == kProviderFtp) return kReadsProvider | kFtpFields;
    if (provider == kProviderSftp) return kReadsProvider | kSshFields;
    if (provider == kProviderGoogleDrive) return kReadsProvider | kGoogleDriveFields;
    return kReadsProvider;
}

py::tuple check_target(BridgeObject&, py::handle target) {
    const Target t = target_from(target, check_fields(target_from(target, kReadsProvider).provider));
    py::object root_value = target.attr("remote_root");
    const std::string root = py::isinstance<py::str>(root_value) ? root_value.cast<std::string>() : std::string("/");
    check::Places places{module_text("_YANDEX_WEBDAV_BASE"), module_text("_GOOGLE_API_BASE"), check_timeout()};
    const check::Outcome outcome = common::py::released([&] { return check::check_target(t, root, places); });
    return py::make_tuple(check::reason_name(outcome.reason), outcome.message);
}

py::dict disk_usage(BridgeObject&, py::handle path) {
    const std::string p = path_argument(path);
    auto usage = common::py::released([&] { return crosslink::disk_usage(p); });
    if (!usage) common::py::raise_os_error(common::OsError(usage.error().err_no, usage.error().path));
    py::dict out;
    out["total"] = usage->total;
    out["used"] = usage->used;
    out["available"] = usage->available;
    out["reserved"] = usage->reserved;
    out["use_percent"] = usage->use_percent;
    return out;
}

}  // namespace

void add_check_methods(BridgeClass& cls) {
    cls.def("check_target", &check_target, py::arg("target"));
    cls.def("disk_usage", &disk_usage, py::arg("path"));
}

}  // namespace crosslink::binding
