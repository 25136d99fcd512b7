#pragma once
// The receiving end of a WebDAV download: refuses a reply outside 200-299 before anything is
// made on disk ("HTTP Error 404: Not Found"), then creates the destination's folder and a
// hidden temporary file beside the destination, writes the body into it and, in finish(),
// moves it over the destination. Dropped before finish() succeeds, it removes the temporary
// file: the destination keeps what it held. Errors throw (common::OsError for the disk).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/part_file.h"
#include "common/http/message.h"

namespace crosslink::webdav {

class FileReceiver : public common::http::Sink {
public:
    explicit FileReceiver(std::string destination) : destination_(std::move(destination)) {}
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    void on_headers(long status, const std::vector<common::http::Header>& headers) override;
    bool on_data(std::string_view piece) override;
    void finish();

private:
    std::string destination_;
    std::optional<common::fs::PartFile> part_;
};

}  // namespace crosslink::webdav
