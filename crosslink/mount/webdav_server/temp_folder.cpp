#include "crosslink/mount/webdav_server/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/fs/os_error.h"

namespace crosslink::mount {

TempFolder::TempFolder() {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "skorvin-dav-XXXXXX").string();
    if (ec) tmpl = "/tmp/skorvin-dav-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw common::OsError(errno, tmpl);
    path_ = std::move(tmpl);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace crosslink::mount
