#include "common/fs/file_categories.h"

#include "common/fs/paths.h"
#include "common/text/unicode.h"

namespace common::fs {

std::string lower_suffix(std::string_view name) {
    std::string last = name_of(name);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return common::text::lower(std::string_view(last).substr(dot));
}

std::string classify_file_category(std::string_view name, bool is_folder) {
    if (is_folder) return "Klasör";
    std::string ext = lower_suffix(name);
    if (contains(kPhotoExtensions, ext)) return "Fotoğraf";
    if (contains(kVideoExtensions, ext)) return "Video";
    if (contains(kAudioExtensions, ext)) return "Ses";
    if (contains(kDocExtensions, ext)) return "Belge";
    if (contains(kArchiveExtensions, ext)) return "Arşiv";
    return "Dosya";
}

}  // namespace common::fs
