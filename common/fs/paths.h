#pragma once
// Path text as the interpreter's pathlib shows it, and the checks every place that joins a
// name from outside to a local folder makes.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace common::fs {

// a / b: b when it is absolute, else a and b joined by one "/".
std::string join(std::string_view a, std::string_view b);
// The text pathlib gives a path: repeated "/" folded, "." segments and a trailing "/"
// dropped ("" becomes ".").
std::string display(std::string_view path);
// pathlib's .name: the last segment after folding ("" for "/" and ".").
std::string name_of(std::string_view path);
// pathlib's .parent text.
std::string parent_of(std::string_view path);

// A name that may be joined to a local folder as one path component: not empty, not "." or
// "..", no "/" and no NUL (with `windows` also no "\").
bool is_single_component(std::string_view name, bool windows = false);

// The user's home folder: $HOME when set and not empty, else the password database.
std::string home_dir();
// os.path.expanduser for a leading "~" or "~/".
std::string expand_user(std::string_view path);

// os.makedirs(path, mode, exist_ok=True); throws common::OsError.
void make_dirs(const std::string& path, mode_t mode = 0777);

}  // namespace common::fs
