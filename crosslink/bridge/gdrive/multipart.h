#pragma once
// The body of a Drive v3 multipart upload (uploadType=multipart): a JSON part with the file's
// metadata (its name only) and a part with the file's bytes, each under its media type.
#include <string>
#include <string_view>

namespace crosslink::gdrive {

inline constexpr std::string_view kBoundary = "===============SkorvinCloudGDriveBoundary==";

// {"name": "<file name>"} with every character outside ASCII as a \u escape.
std::string metadata_json(std::string_view file_name);

// The media type of the file part: guessed from the name's extension, else
// "application/octet-stream".
std::string media_type(std::string_view file_name);

// "multipart/related; boundary=" and the boundary, unquoted.
std::string content_type();

// The whole body: both parts between the boundary lines, CR LF line ends.
std::string multipart_body(std::string_view metadata, std::string_view type, std::string_view bytes);

}  // namespace crosslink::gdrive
