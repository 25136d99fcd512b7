/*
 * Maps a provider identifier to its display label by scanning a fixed table, and falls back to the
 * identifier itself.
 */
#include "crosslink/bridge/targets/provider_label.h"

#include <array>
#include <utility>

#include "crosslink/bridge/targets/target.h"

namespace crosslink {

std::string provider_label(std::string_view provider) {
    // "☁️" and "🖥️" are a pictograph followed by the variation selector U+FE0F.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels{{
        {kProviderDisk, "\U0001F50C USB / Harici Disk"},
        {kProviderYandex, "\u2601\uFE0F Yandex Disk"},
        {kProviderWebdav, "\U0001F310 Nextcloud / WebDAV"},
        {kProviderFtp, "\U0001F5A5\uFE0F FTP / FTPS Sunucu"},
        {kProviderSftp, "\U0001F512 SFTP / SSH Sunucu"},
        {kProviderGoogleDrive, "\u2601\uFE0F Google Drive"},
    }};
    // Each id converts from const char* to string_view, so the match compares text, not pointers.
    for (const auto& [id, label] : kLabels) {
        if (id == provider) return std::string(label);
    }
    return std::string(provider);
}

}  // namespace crosslink
