#include "crosslink/bridge/webdav/address.h"

#include "common/http/origin.h"
#include "common/text/url.h"

namespace crosslink::webdav {

namespace {

std::string_view strip_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string base_url(const Target& target, std::string_view yandex_base) {
    if (target.provider == kProviderYandex) return std::string(yandex_base);
    std::string_view base = target.host_or_path;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

std::string listing_folder(std::string_view remote_path) {
    std::string_view inner = strip_slashes(remote_path);
    return inner.empty() ? std::string("/") : "/" + std::string(inner);
}

std::string upload_folder(std::string_view remote_dir) {
    std::string_view inner = strip_slashes(remote_dir);
    return inner.empty() ? std::string() : "/" + std::string(inner);
}

std::string download_path(std::string_view remote_file_path) {
    while (!remote_file_path.empty() && remote_file_path.front() == '/') remote_file_path.remove_prefix(1);
    return "/" + std::string(remote_file_path);
}

std::string request_address(std::string_view base, std::string_view path) {
    return std::string(base) + common::url::quote_path(path);
}

std::optional<common::Error> address_problem(std::string_view address) {
    const auto invalid = [](std::string message) { return common::Error::of(common::Error::Kind::Refused, message); };
    // The address itself is left out of the message: a user may have written credentials
    // into it.
    const auto parts = common::url::split(address);
    if (parts.scheme.empty()) return invalid("Geçersiz WebDAV adresi: https:// (ya da http://) ile başlamalı.");
    if (parts.scheme != "http" && parts.scheme != "https")
        return invalid("Geçersiz WebDAV adresi: yalnızca http ve https adresleri kullanılabilir, '" + parts.scheme +
                       "' değil.");
    if (parts.netloc.empty() || !common::http::origin_of(address))
        return invalid("Geçersiz WebDAV adresi: sunucu adı yok.");
    return std::nullopt;
}

}  // namespace crosslink::webdav
