#include "crosslink/bridge/webdav/file_receiver.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "crosslink/bridge/targets/http_status.h"

namespace crosslink::webdav {

FileReceiver::~FileReceiver() {
    if (part_ && !committed_) {
        part_->fd.reset();
        ::unlink(part_->path.c_str());
    }
}

void FileReceiver::on_headers(long status, const std::vector<common::http::Header>&) {
    if (status < 200 || status > 299) throw std::runtime_error(http_status_text(status));
    common::fs::make_dirs(common::fs::parent_of(destination_));
    part_ = common::fs::create_part_file(destination_, 0666);
}

bool FileReceiver::on_data(std::string_view piece) {
    while (!piece.empty()) {
        ssize_t n = ::write(part_->fd.get(), piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw common::OsError(errno, destination_);
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void FileReceiver::finish() {
    if (!part_) throw std::runtime_error("no reply received");
    int err = 0;
    if (::fsync(part_->fd.get()) != 0) err = errno;
    if (::close(part_->fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::rename(part_->path.c_str(), destination_.c_str()) != 0) err = errno;
    if (err != 0) throw common::OsError(err, destination_);
    committed_ = true;
}

}  // namespace crosslink::webdav
