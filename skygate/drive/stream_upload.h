#pragma once
// An upload whose bytes come from a stream of known length (a request body the local WebDAV
// server is receiving) instead of a local file: nothing is stored on the way. Up to 4 MiB in
// one request, above that an upload session whose chunks are sent as they are read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "common/result.h"
#include "skygate/engine/engine.h"

namespace skygate::drive {

// Reads up to `n` bytes into `dst`; returns 0 only at the end of the stream. May throw: the
// upload stops there.
using ByteSource = std::function<std::size_t(char* dst, std::size_t n)>;

// Stores `size` bytes read from `source` as the file `name` in the drive folder `remote_dir`,
// replacing a file of that name. Exactly `size` bytes are read: a stream that ends sooner
// fails the upload, bytes beyond are left unread. A failure (of the drive, of the stream, or
// an exception of `source`, whose text becomes the reason) cancels an opened session and
// writes a "Hata" history entry; a success writes a "Başarılı" one, as uploads of files do.
// `stop` ends it between two requests or within one (Kind::Cancelled, "... İptal edildi.").
common::Result<common::Done> upload_stream(Engine& engine, const std::string& remote_dir, const std::string& name,
                                           int64_t size, const ByteSource& source, std::stop_token stop = {});

}  // namespace skygate::drive
