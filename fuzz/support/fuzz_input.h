#pragma once
// What the fuzz targets share: the input as text, a second text split off it, and a scratch
// folder for the targets that read their input from a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/fs/files.h"
#include "common/fs/temp_folder.h"

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first NUL byte into two texts (the second empty when there is none):
// for targets that read two things, such as a document and the folder it describes.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return {text, {}};
    return {text.substr(0, nul), text.substr(nul + 1)};
}

// A private folder for the whole run, removed when the process ends normally: in memory
// (/dev/shm) where the machine has it, since the stores sync every file they write.
inline const common::fs::TempFolder& scratch_folder() {
    static const common::fs::TempFolder folder = [] {
        if (auto in_memory = common::fs::TempFolder::make("sky-fuzz-", "/dev/shm")) return std::move(*in_memory);
        return common::fs::TempFolder::make_or_throw("sky-fuzz-");
    }();
    return folder;
}

// `name` in the scratch folder holding exactly `text`.
inline std::string scratch_file(const std::string& name, std::string_view text) {
    const std::string path = scratch_folder().file(name);
    common::fs::write_file_atomic(path, text);
    return path;
}

}  // namespace fuzz
