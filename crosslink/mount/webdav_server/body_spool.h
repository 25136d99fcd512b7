#pragma once
// A chunked request body of unknown length made into a stream of known length, as the drive's
// upload needs: held in memory up to `memory_limit` bytes, beyond that in an unnamed temporary
// file (O_TMPFILE, or a name removed at once where the file system lacks it) that disappears
// with its descriptor, whatever ends the process.
#include <cstdint>
#include <memory>
#include <string>

#include "common/fs/unique_fd.h"
#include "common/net/request.h"
#include "crosslink/engine/drive_engine.h"

namespace crosslink::mount {

class BodySpool {
public:
    // Reads the whole body; throws what the body reader throws, common::OsError for the file.
    BodySpool(common::net::BodyReader& body, std::size_t memory_limit);

    std::int64_t size() const { return size_; }
    // Reads the body from its start, once.
    ByteSource source();

private:
    std::string memory_;
    common::UniqueFd file_;
    std::int64_t size_ = 0;
    std::int64_t offset_ = 0;
};

}  // namespace crosslink::mount
