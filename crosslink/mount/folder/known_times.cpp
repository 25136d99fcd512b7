#include "crosslink/mount/folder/known_times.h"

namespace crosslink::mount {

namespace {

// The folder part of `path` (up to and including its last "/"; empty without one) and its name.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t at = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, at), path.substr(at)};
}

}  // namespace

KnownTimes::KnownTimes(const std::map<std::string, double>& times) {
    for (const auto& [path, mtime] : times) set(path, mtime);
}

double* KnownTimes::find(std::string_view path) {
    const auto [folder, name] = split(path);
    const auto f = folders_.find(folder);
    if (f == folders_.end()) return nullptr;
    const auto n = f->second.find(name);
    return n == f->second.end() ? nullptr : &n->second;
}

void KnownTimes::set(std::string_view path, double mtime) {
    const auto [folder, name] = split(path);
    auto f = folders_.find(folder);
    if (f == folders_.end()) f = folders_.emplace(std::string(folder), Names{}).first;
    auto n = f->second.find(name);
    if (n != f->second.end()) {
        n->second = mtime;
        return;
    }
    f->second.emplace(std::string(name), mtime);
    ++count_;
}

std::map<std::string, double> KnownTimes::flat() const {
    std::map<std::string, double> out;
    for (const auto& [folder, names] : folders_)
        for (const auto& [name, mtime] : names) out.emplace(folder + name, mtime);
    return out;
}

KnownTimes::const_iterator::const_iterator(Folders::const_iterator folder, Folders::const_iterator end)
    : folder_(folder), end_(end) {
    if (folder_ != end_) name_ = folder_->second.begin();
    settle();
}

void KnownTimes::const_iterator::settle() {
    while (folder_ != end_ && name_ == folder_->second.end())
        if (++folder_ != end_) name_ = folder_->second.begin();
}

KnownTimes::const_iterator& KnownTimes::const_iterator::operator++() {
    ++name_;
    settle();
    return *this;
}

}  // namespace crosslink::mount
