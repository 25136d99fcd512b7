#include "common/fs/paths.h"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/fs/os_error.h"

namespace common::fs {

std::string join(std::string_view a, std::string_view b) {
    if (b.starts_with("/") || a.empty()) return std::string(b);
    std::string out(a);
    if (!out.ends_with("/")) out.push_back('/');
    out.append(b);
    return out;
}

namespace {

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view seg = path.substr(i, j - i);
        if (!seg.empty() && seg != ".") out.push_back(seg);
        i = j + 1;
    }
    return out;
}

std::string root_of(std::string_view path) {
    // pathlib keeps exactly two leading slashes; one or three and more fold to one.
    if (path.starts_with("//") && !path.starts_with("///")) return "//";
    if (path.starts_with("/")) return "/";
    return "";
}

}  // namespace

std::string display(std::string_view path) {
    std::string out = root_of(path);
    bool first = true;
    for (auto seg : segments(path)) {
        if (!first) out.push_back('/');
        out.append(seg);
        first = false;
    }
    if (out.empty()) out = ".";
    return out;
}

std::string name_of(std::string_view path) {
    auto segs = segments(path);
    if (segs.empty()) return "";
    return std::string(segs.back());
}

std::string parent_of(std::string_view path) {
    std::string root = root_of(path);
    auto segs = segments(path);
    if (segs.empty()) return root.empty() ? "." : root;
    segs.pop_back();
    std::string out = root;
    bool first = true;
    for (auto seg : segs) {
        if (!first) out.push_back('/');
        out.append(seg);
        first = false;
    }
    if (out.empty()) out = ".";
    return out;
}

bool is_single_component(std::string_view name, bool windows) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\0') return false;
        if (windows && c == '\\') return false;
    }
    return true;
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    if (h != nullptr && *h != '\0') return h;
    struct passwd pw{};
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res != nullptr && res->pw_dir != nullptr)
        return res->pw_dir;
    return "/";
}

std::string expand_user(std::string_view path) {
    if (!path.starts_with("~")) return std::string(path);
    std::size_t slash = path.find('/');
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        home = home_dir();
    } else {
        struct passwd pw{};
        struct passwd* res = nullptr;
        std::vector<char> buf(16384);
        std::string name(user);
        if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr)
            return std::string(path);
        home = res->pw_dir;
    }
    if (slash == std::string_view::npos) return home;
    std::string rest(path.substr(slash));
    while (home.size() > 1 && home.ends_with("/")) home.pop_back();
    return home == "/" ? rest : home + rest;
}

void make_dirs(const std::string& path, mode_t mode) {
    // os.makedirs(path, mode, exist_ok=True): missing parents first, then the folder itself.
    struct stat st{};
    std::string parent = parent_of(path);
    if (parent != path && parent != "." && parent != "/" && parent != "//" && ::stat(parent.c_str(), &st) != 0 &&
        errno == ENOENT) {
        make_dirs(parent, mode);
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        int err = errno;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        throw OsError(err, path);
    }
}

}  // namespace common::fs
