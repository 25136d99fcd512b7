#pragma once
// The rule for names that come from the drive and are joined to a local folder: one path
// component only.
#include <optional>
#include <string>
#include <string_view>

namespace skygate::drive {

// Why `name` may not be used as one path component (a short Turkish reason), or nullopt
// when it may: not empty, not "." or "..", no "/" and no NUL (on Windows no "\" either).
std::optional<std::string> local_name_problem(std::string_view name, bool windows);

}  // namespace skygate::drive
