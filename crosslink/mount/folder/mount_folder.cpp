/*
 * Creates the mount folder and the bookmarks file's folder, then adds a bookmark for the mount
 * folder's file URI. Any exception from these steps becomes a failed result, and the steps already
 * done are not undone.
 */
#include "crosslink/mount/folder/mount_folder.h"

#include <exception>

#include "common/fs/paths.h"
#include "crosslink/mount/folder/bookmark.h"

namespace crosslink::mount {

common::Result<common::Done> prepare_mount_folder(const std::string& mount_dir, const std::string& home) {
    // Every step uses this display form, so the folder made, its bookmark and the message name the
    // same path text.
    const std::string shown = common::fs::display(mount_dir);
    try {
        common::fs::make_dirs(shown);
        const std::string file = bookmarks_file(home);
        common::fs::make_dirs(common::fs::parent_of(file));
        add_bookmark(file, file_uri(shown));
    } catch (const std::exception& e) {
        return common::failed(std::string("Klasör hazırlanamadı: ") + e.what());
    }
    return common::Done{"'" + shown + "' klasörü hazırlandı ve Linux Dosya Yöneticisi sol paneline eklendi."};
}

}  // namespace crosslink::mount
