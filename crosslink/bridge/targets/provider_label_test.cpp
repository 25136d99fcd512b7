/*
 * Compares each known identifier's label with raw UTF-8 bytes, so the table's escapes are checked
 * byte for byte, and checks that unknown, empty and differently cased identifiers come back
 * unchanged.
 */
#include "crosslink/bridge/targets/provider_label.h"

#include <gtest/gtest.h>

namespace {

TEST(ProviderLabel, KnownIdentifiersAndFallback) {
    const struct {
        const char* provider;
        const char* label;
    } cases[] = {
        {"usb_disk", "\xF0\x9F\x94\x8C USB / Harici Disk"},
        {"yandex_disk", "\xE2\x98\x81\xEF\xB8\x8F Yandex Disk"},
        {"webdav", "\xF0\x9F\x8C\x90 Nextcloud / WebDAV"},
        {"ftp", "\xF0\x9F\x96\xA5\xEF\xB8\x8F FTP / FTPS Sunucu"},
        {"sftp", "\xF0\x9F\x94\x92 SFTP / SSH Sunucu"},
        {"google_drive", "\xE2\x98\x81\xEF\xB8\x8F Google Drive"},
        {"FTP", "FTP"},  // exact match only
        {"", ""},
        {"dropbox", "dropbox"},
    };
    for (const auto& c : cases) EXPECT_EQ(crosslink::provider_label(c.provider), c.label) << c.provider;
}

}  // namespace
