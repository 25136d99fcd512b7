/*
 * Reads lsblk's JSON into DiskInfo entries. walk goes down the device tree recursively. Partitions
 * inherit their parent's model and transport. Only mounted devices that look external, plus the
 * system root, are kept. An entry of the wrong JSON type throws Unreadable, which stops the walk
 * but keeps every disk found before it. The result is sorted with removable disks first, then by
 * mount point.
 */
#include "crosslink/bridge/disks/lsblk_devices.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/json/parse.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"

namespace crosslink {

namespace {

using Json = nlohmann::ordered_json;

// An entry the walk cannot read: ends the walk.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns null when `key` is absent, so callers can tell a missing key from a null value.
const Json* member(const Json& device, const char* key) {
    auto it = device.find(key);
    return it == device.end() ? nullptr : &*it;
}

// A value counts as set only when present and truthy by is_truthy; null, false, 0 and "" all count
// as not set.
bool is_set(const Json* v) { return v != nullptr && common::json::is_truthy(*v); }

// A text column: its text when set, else empty. A set value that is not text cannot be read.
std::string text_of(const Json* v) {
    if (!is_set(v)) return {};
    // A set number or object in a text column throws Unreadable and ends the whole walk.
    if (!v->is_string()) throw Unreadable("not a text");
    return v->get<std::string>();
}

// A size column as display text: numbers as their decimal text, "—" when not set.
std::string display_of(const Json* v) {
    if (!is_set(v)) return kNoValue;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_integer()) return common::text::decimal(v->get<std::int64_t>());
    if (v->is_number_float()) return common::text::float_repr(v->get<double>());
    // Only true reaches this line, since false is not set and gives "—".
    if (v->is_boolean()) return "True";
    throw Unreadable("not a value");
}

// "rm" and "hotplug": JSON booleans, and the "0"/"1" texts of older lsblk versions.
bool flag_of(const Json* v) {
    if (v != nullptr && v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (s == "0") return false;
        if (s == "1") return true;
    }
    return is_set(v);
}

std::string last_component(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool starts_with(const std::string& s, const char* prefix) { return common::text::starts_with(s, prefix); }

void walk(const Json& devs, const std::string& parent_model, const std::string& parent_tran,
          std::vector<DiskInfo>& out) {
    if (!devs.is_array()) throw Unreadable("not a device list");
    for (const Json& d : devs) {
        if (!d.is_object()) throw Unreadable("not a device");
        std::string model = text_of(member(d, "model"));
        // A partition with no model or transport of its own takes its disk's, passed down by the
        // recursion.
        if (model.empty()) model = parent_model;
        model = std::string(common::text::strip(model));
        std::string tran = text_of(member(d, "tran"));
        if (tran.empty()) tran = parent_tran;
        tran = std::string(common::text::strip(tran));
        const std::string mp = text_of(member(d, "mountpoint"));
        // A device counts as removable when rm or hotplug is set, or when its transport is usb.
        const bool rm = flag_of(member(d, "rm")) || flag_of(member(d, "hotplug")) || tran == "usb";

        // Boot partitions and swap are never listed, even when they are removable.
        if (!mp.empty() && mp != "/boot" && mp != "/boot/efi" && mp != "[SWAP]") {
            const bool is_ext =
                rm || starts_with(mp, "/media") || starts_with(mp, "/mnt") || starts_with(mp, "/run/media");
            // The system root is listed as well, but as a local disk.
            if (is_ext || mp == "/") {
                std::string lbl = text_of(member(d, "label"));
                if (lbl.empty()) lbl = mp == "/" ? "Sistem Diski" : last_component(mp);
                DiskInfo info;
                const Json* name = member(d, "name");
                // A missing or null name gives an empty name, but a name that is not text still
                // throws.
                info.name = name == nullptr || name->is_null() ? std::string() : text_of(name);
                info.label = lbl;
                info.model = !model.empty() ? model : (is_ext ? "USB / Harici Disk" : "Yerel Disk");
                info.size_str = display_of(member(d, "size"));
                info.avail_str = display_of(member(d, "fsavail"));
                info.use_pct = display_of(member(d, "fsuse%"));
                info.mountpoint = mp;
                info.transport = !tran.empty() ? common::text::upper(tran) : (is_ext ? "USB" : "NVMe/SATA");
                info.is_removable = is_ext;
                out.push_back(std::move(info));
            }
        }
        const Json* children = member(d, "children");
        // Children are walked even when this device was not listed, with this device's model and
        // transport as their defaults.
        if (is_set(children)) walk(*children, model, tran, out);
    }
}

}  // namespace

std::vector<DiskInfo> disks_from_lsblk(std::string_view json_text) {
    std::vector<DiskInfo> disks;
    try {
        auto parsed = common::json::parse(json_text);
        // Text that does not parse, or a top level that is not an object, gives an empty list.
        if (parsed && parsed->is_object()) {
            const Json* devs = member(*parsed, "blockdevices");
            walk(devs == nullptr ? Json::array() : *devs, "", "", disks);
        }
    } catch (const Unreadable&) {
        // The disks found before the unreadable entry stand.
    } catch (const nlohmann::json::exception&) {
    }
    // The sort is stable, so devices with equal mount points keep lsblk's order.
    std::stable_sort(disks.begin(), disks.end(), [](const DiskInfo& a, const DiskInfo& b) {
        if (a.is_removable != b.is_removable) return a.is_removable;
        return a.mountpoint < b.mountpoint;
    });
    return disks;
}

}  // namespace crosslink
