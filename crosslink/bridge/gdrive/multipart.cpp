/*
 * Builds the two parts of a Drive multipart upload and the request's content type. metadata_json
 * and media_type give the two parts' contents. multipart_body joins them between kBoundary lines,
 * and content_type names the same kBoundary, so the body and the header stay in step.
 */
#include "crosslink/bridge/gdrive/multipart.h"

#include "common/fs/mime_types.h"
#include "common/json/dump.h"

namespace crosslink::gdrive {

std::string metadata_json(std::string_view file_name) {
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    meta["name"] = std::string(file_name);
    return common::json::dump_compact(meta);
}

std::string media_type(std::string_view file_name) {
    // A name with no extension, or one the guesser does not know, has no guess and takes the
    // generic binary type.
    return common::fs::guess_mime_type(file_name).value_or("application/octet-stream");
}

std::string content_type() { return "multipart/related; boundary=" + std::string(kBoundary); }

std::string multipart_body(std::string_view metadata, std::string_view type, std::string_view bytes) {
    const std::string boundary(kBoundary);
    std::string body;
    body.reserve(bytes.size() + metadata.size() + 256);
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata;
    body += "\r\n--" + boundary + "\r\nContent-Type: ";
    body += type;
    body += "\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

}  // namespace crosslink::gdrive
