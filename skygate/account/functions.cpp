#include "skygate/account/functions.h"

#include <cmath>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/proc/spawn.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "skygate/engine/endpoint_constants.h"
#include "skygate/engine/records.h"

namespace skygate {

namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};

std::string scaled(double value) {
    for (int i = 0; i < 4; ++i) {
        value /= 1024.0;
        if (value < 1024.0 || i == 3) {
            std::string out = common::text::fixed(value, i < 2 ? 1 : 2);
            out += ' ';
            out += kUnits[i];
            return out;
        }
    }
    return {};
}

}  // namespace

std::string format_size(int64_t num_bytes) {
    if (num_bytes < 1024) return common::text::decimal(num_bytes) + " B";
    return scaled(static_cast<double>(num_bytes));
}

std::string format_size(double num_bytes) {
    if (num_bytes < 1024.0 || std::isnan(num_bytes)) {
        if (std::isnan(num_bytes)) return "nan B";
        double whole = std::trunc(num_bytes);
        if (whole == 0.0) whole = 0.0;  // -0.5 gives "0 B", not "-0 B"
        if (std::isinf(whole)) return "-inf B";
        return common::text::fixed(whole, 0) + " B";
    }
    return scaled(num_bytes);
}

std::string lower_suffix(std::string_view name) {
    std::string last = common::fs::name_of(name);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return common::text::lower(std::string_view(last).substr(dot));
}

std::string classify_file_category(std::string_view name, bool is_folder) {
    if (is_folder) return "Klasör";
    std::string ext = lower_suffix(name);
    if (engine::contains(engine::kPhotoExtensions, ext)) return "Fotoğraf";
    if (engine::contains(engine::kVideoExtensions, ext)) return "Video";
    if (engine::contains(engine::kAudioExtensions, ext)) return "Ses";
    if (engine::contains(engine::kDocExtensions, ext)) return "Belge";
    if (engine::contains(engine::kArchiveExtensions, ext)) return "Arşiv";
    return "Dosya";
}

std::string size_human(const CloudItem& item) {
    if (item.is_folder) return item.child_count != 0 ? common::text::decimal(item.child_count) + " öğe" : "Klasör";
    return format_size(item.size);
}

OpenResult open_path(const std::string& target, std::string_view platform, WindowsShell& shell) {
    std::string error;
    if (platform.starts_with("win")) {
        error = shell.open(target);
    } else {
        std::string opener = platform == "darwin" ? "open" : "xdg-open";
        common::proc::DetachedOptions opts;
        opts.new_session = true;
        opts.discard_output = true;
        opts.null_stdin = false;
        int rc = common::proc::spawn_detached({opener, target}, opts);
        if (rc != 0) error = common::os_error_text(rc, opener);
    }
    if (error.empty()) return {true, "'" + target + "' açıldı."};
    return {false, "'" + target + "' açılamadı: " + error};
}

}  // namespace skygate
