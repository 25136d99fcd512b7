#pragma once
// A download's temporary file: made beside the target under a hidden name
// (".<name>.<random>.part"), moved over the target only when the transfer is complete, and
// removed otherwise. Move-only; owns its descriptor.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs/unique_fd.h"

namespace skygate::drive {

class PartFile {
public:
    // Creates the file (0666 less the umask, as an ordinary file is; with the mode of the file
    // it will replace when there is one). A target that is a symbolic link is written
    // through: the file it points to is replaced. Throws common::OsError naming the target.
    explicit PartFile(std::string target);
    ~PartFile();
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Appends bytes; throws common::OsError. The disk writes a large file while it grows
    // (in windows of 8 MiB), so that commit() has little left to flush.
    void write(std::string_view data);
    // Flushes to disk, closes and renames over the target. Throws common::OsError naming the
    // target; the temporary file is removed then and the target keeps what it held.
    void commit();

    const std::string& path() const noexcept { return path_; }
    const std::string& target() const noexcept { return target_; }

private:
    static constexpr int64_t kWindow = 8 << 20;

    void discard() noexcept;
    void write_behind() noexcept;

    std::string target_;       // as the caller named it (used in errors)
    std::string destination_;  // the file replaced: the target, or where its link points
    std::string path_;
    common::UniqueFd fd_;
    bool done_ = false;
    int64_t written_ = 0;  // bytes written so far
    int64_t started_ = 0;  // bytes handed to the disk so far
};

}  // namespace skygate::drive
