#include "crosslink/mount/folder/local_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/fs/files.h"
#include "common/fs/unique_fd.h"
#include "common/text/ascii.h"
#include "common/text/unicode.h"

namespace crosslink::mount {

using common::text::ends_with;
using common::text::starts_with;

bool baseline_takes(std::string_view name) { return !starts_with(name, "."); }

bool watcher_takes(std::string_view name) {
    return baseline_takes(name) && !ends_with(name, ".part") && !ends_with(name, ".tmp") &&
           !ends_with(name, ".crdownload");
}

namespace {

double seconds_of(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

// os.path.join(folder, name) for a name without "/".
std::string child(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// One folder's entries as the walk reads them. Kept from one folder to the next: once the
// largest folder has been read, a folder's entries cost no allocation.
struct Listing {
    struct Entry {
        std::size_t name;      // where its name (ended by a NUL) begins in `names`
        std::size_t key;       // where its lower-case form begins in `keys`
        std::size_t key_size;
        unsigned char type;    // as the folder's listing gives it (DT_UNKNOWN where it gives none)
    };
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    std::string names;
    std::string keys;
    std::vector<Entry> entries;
    std::vector<std::size_t> order;  // indexes into `entries`, in the walk's order
    WalkedFile file;                 // handed to the visitor, filled anew for each file

    const char* name(const Entry& e) const { return names.data() + e.name; }
    std::string_view key(const Entry& e) const { return {keys.data() + e.key, e.key_size}; }

    // Reads the whole listing of the folder open as `fd`; false when it cannot be read.
    bool read(int fd) {
        names.clear();
        keys.clear();
        entries.clear();
        for (;;) {
            const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
                at += e->d_reclen;
                const std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                entries.push_back(Entry{names.size(), keys.size(), 0, e->d_type});
                names.append(n);
                names.push_back('\0');
                add_key(n);
                entries.back().key_size = keys.size() - entries.back().key;
            }
        }
    }

    // The names in the order of their lower-case forms (names equal so keep the folder's order).
    void sort() {
        order.resize(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return key(entries[a]) < key(entries[b]); });
    }

private:
    void add_key(std::string_view name) {
        const std::size_t from = keys.size();
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80) {  // beyond ASCII: the full case mapping
                keys.resize(from);
                keys += common::text::lower(name);
                return;
            }
            keys.push_back(common::text::ascii_lower(c));
        }
    }
};

void walk_folder(const std::string& folder, const std::string& rel, const std::function<void(const WalkedFile&)>& visit,
                 const FolderVisit& enter, Listing& listing) {
    if (enter) enter(folder, rel);
    common::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;  // os.walk without an error handler: the folder is passed over
    // Every entry is looked at relative to the open folder.
    if (!listing.read(fd.get())) return;
    listing.sort();

    WalkedFile& file = listing.file;
    file.path = folder;
    if (!file.path.empty() && file.path.back() != '/') file.path += '/';
    const std::size_t base = file.path.size();
    file.rel_parent = rel;
    std::vector<std::string> folders;
    for (const std::size_t i : listing.order) {
        const Listing::Entry& e = listing.entries[i];
        const char* name = listing.name(e);
        if (e.type == DT_DIR) {  // a folder itself, never a link to one
            folders.emplace_back(name);
            continue;
        }
        struct stat st{};
        const bool readable = ::fstatat(fd.get(), name, &st, 0) == 0;
        bool linked = e.type == DT_LNK;
        if (e.type == DT_UNKNOWN) {
            struct stat lst{};
            if (::fstatat(fd.get(), name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                linked = S_ISLNK(lst.st_mode);
                if (S_ISDIR(lst.st_mode)) {
                    folders.emplace_back(name);
                    continue;
                }
            }
        }
        if (readable && S_ISDIR(st.st_mode)) continue;  // a link to a folder
        file.path.resize(base);
        file.path += name;
        file.name = name;
        file.mtime = readable ? std::optional<double>(seconds_of(st)) : std::nullopt;
        file.linked = linked;
        visit(file);
    }
    fd.reset();
    for (const auto& name : folders)
        walk_folder(child(folder, name), rel == "." ? name : rel + "/" + name, visit, enter, listing);
}

}  // namespace

void walk_files(const std::string& root, const std::function<void(const WalkedFile&)>& visit, const FolderVisit& enter,
                const std::string& rel) {
    Listing listing;
    walk_folder(root, rel, visit, enter, listing);
}

std::optional<double> modification_time(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return seconds_of(st);
}

KnownTimes scan_times(const std::string& root) {
    KnownTimes times;
    if (!common::fs::exists(root)) return times;
    walk_files(root, [&](const WalkedFile& f) {
        if (baseline_takes(f.name) && f.mtime) times.set(f.path, *f.mtime);
    });
    return times;
}

}  // namespace crosslink::mount
