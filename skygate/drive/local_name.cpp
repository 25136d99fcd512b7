/*
 * Gives the reason a drive name cannot serve as one local path component, or nullopt when the
 * shared path check accepts it.
 */
#include "skygate/drive/local_name.h"

#include "common/fs/paths.h"

namespace skygate::drive {

std::optional<std::string> local_name_problem(std::string_view name, bool windows) {
    if (common::fs::is_single_component(name, windows)) return std::nullopt;
    if (name.empty()) return "ad boş";
    if (name == "." || name == "..") return "ad '.' ya da '..' olamaz";
    if (name.find('/') != std::string_view::npos) return "ad '/' içeremez";
    if (name.find('\0') != std::string_view::npos) return "ad NUL karakteri içeremez";
    // The remaining case is the backslash.
    return "ad '\\' içeremez";
}

}  // namespace skygate::drive
