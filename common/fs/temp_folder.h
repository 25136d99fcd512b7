#pragma once
// A private temporary folder that is removed, with everything in it, on every way out of the
// scope that made it, and at the process's exit when a thread still inside that scope never
// comes back (see exit_removal.h). Move-only.
#include <string>

#include "common/fs/exit_removal.h"
#include "common/result.h"

namespace common::fs {

class TempFolder {
public:
    // A new folder "<parent>/<prefix>XXXXXX" made with mode 0700; `parent` empty means
    // $TMPDIR, else /tmp. Error::Kind::Os when it cannot be made.
    static Result<TempFolder> make(const std::string& prefix, const std::string& parent = "");
    // The same under $TMPDIR (else /tmp), for code that lets file-system errors travel as
    // exceptions: throws common::OsError.
    static TempFolder make_or_throw(const std::string& prefix);

    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const noexcept { return path_; }
    // `path` / name.
    std::string file(const std::string& name) const;

private:
    explicit TempFolder(std::string path) : path_(std::move(path)), at_exit_(path_, ExitRemoval::Kind::Folder) {}
    void remove() noexcept;

    std::string path_;
    ExitRemoval at_exit_;
};

// Removes `path` and everything below it without following links; files and folders that
// cannot be removed are left (best effort, for clean-up paths).
void remove_tree(const std::string& path) noexcept;

}  // namespace common::fs
