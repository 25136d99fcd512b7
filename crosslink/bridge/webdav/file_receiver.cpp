#include "crosslink/bridge/webdav/file_receiver.h"

#include <stdexcept>

#include "common/fs/paths.h"
#include "common/net/status_text.h"

namespace crosslink::webdav {

void FileReceiver::on_headers(long status, const std::vector<common::http::Header>&) {
    if (status < 200 || status > 299) throw std::runtime_error(common::net::http_status_error(status));
    common::fs::make_dirs(common::fs::parent_of(destination_));
    part_.emplace(destination_, common::fs::PartFileOptions{.durability = common::fs::Durability::Consistent});
}

bool FileReceiver::on_data(std::string_view piece) {
    part_->write(piece);
    return true;
}

void FileReceiver::finish() {
    if (!part_) throw std::runtime_error("no reply received");
    part_->commit();
}

}  // namespace crosslink::webdav
