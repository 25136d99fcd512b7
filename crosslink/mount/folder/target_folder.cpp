#include "crosslink/mount/folder/target_folder.h"

namespace crosslink::mount {

UploadTarget upload_target(std::string_view remote_subpath, std::string_view rel_parent) {
    UploadTarget t;
    std::string_view base = remote_subpath;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    t.folder = std::string(base);
    if (!rel_parent.empty() && rel_parent != ".") {
        t.folder += "/";
        t.folder += rel_parent;
        t.make_folder = true;
    }
    if (t.folder.empty()) t.folder = "/";
    return t;
}

}  // namespace crosslink::mount
