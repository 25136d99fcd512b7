#pragma once
// Where the WebDAV requests of a target go: the base address of the target and the request
// addresses built from it and a remote path ("/" separators, relative to the base address),
// the path percent-encoded as UTF-8 with letters, digits, "-._~" and "/" kept.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "crosslink/bridge/targets/target.h"

namespace crosslink::webdav {

// The fixed endpoint for "yandex_disk" targets (`yandex_base`, with no trailing "/"); for
// every other provider `host_or_path` less its trailing "/" characters, nothing else changed.
std::string base_url(const Target& target, std::string_view yandex_base);

// The folder a listing asks for: "/" followed by `remote_path` less its leading and trailing
// "/" characters, or "/" for the root.
std::string listing_folder(std::string_view remote_path);
// The folder an upload goes to: as listing_folder(), but the root is the empty text.
std::string upload_folder(std::string_view remote_dir);
// The path of a downloaded file: "/" followed by `remote_file_path` less its leading "/"
// characters (a trailing "/" stays).
std::string download_path(std::string_view remote_file_path);

// The base address followed by the encoded path.
std::string request_address(std::string_view base, std::string_view path);

// Refused when `address` is not an http or https address with a host: no request is made.
std::optional<common::Error> address_problem(std::string_view address);

}  // namespace crosslink::webdav
