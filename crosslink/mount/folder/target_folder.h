#pragma once
// Where the watcher uploads a file: a pure function of the drive folder the mount folder
// stands for and the file's folder relative to the mount folder.
#include <string>
#include <string_view>

namespace crosslink::mount {

struct UploadTarget {
    std::string folder;        // the drive folder handed to the upload
    bool make_folder = false;  // whether the drive folder is made first (files in sub-folders)
};

// `remote_subpath` loses its trailing "/"; a sub-folder `rel_parent` (neither "" nor ".") is
// added after one "/" (a "/" in front when nothing is left of `remote_subpath`); an empty
// result is the root "/". No "/" is put in front of a `remote_subpath` that lacks one.
UploadTarget upload_target(std::string_view remote_subpath, std::string_view rel_parent);

}  // namespace crosslink::mount
