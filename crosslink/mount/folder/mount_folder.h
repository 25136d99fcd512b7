#pragma once
// Preparing the mount folder: the folder itself and its line in the GTK 3 bookmarks file.
// Runs on the caller's thread, takes no lock and raises nothing.
#include <string>

#include "common/result.h"

namespace crosslink::mount {

// Creates `mount_dir` (with its parents), creates the bookmarks file's folder under `home`
// and adds the folder's bookmark when no line names it yet. Every error of these steps ends
// the call with the failure "Klasör hazırlanamadı: {error text}"; what was done before stays.
// On success "'{mount folder}' klasörü hazırlandı ve Linux Dosya Yöneticisi sol paneline
// eklendi.", whether the line was added now or found.
common::Result<common::Done> prepare_mount_folder(const std::string& mount_dir, const std::string& home);

}  // namespace crosslink::mount
