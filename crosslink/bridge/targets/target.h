#pragma once
// The core's view of a storage target and of one entry of a target listing. The binding fills
// these from the interpreter's records and turns entries back into records; the core never
// sees Python objects.
#include <cstdint>
#include <string>

namespace crosslink {

// Provider identifiers, compared exactly (case-sensitive).
inline constexpr const char* kProviderDisk = "usb_disk";
inline constexpr const char* kProviderYandex = "yandex_disk";
inline constexpr const char* kProviderWebdav = "webdav";
inline constexpr const char* kProviderFtp = "ftp";
inline constexpr const char* kProviderSftp = "sftp";
inline constexpr const char* kProviderGoogleDrive = "google_drive";

// The fields a client reads of a target. `port` 0 means the protocol's standard port.
struct Target {
    std::string id;
    std::string name;
    std::string provider;
    std::string host_or_path;
    std::int64_t port = 0;
    std::string username;
    std::string secret;  // secret_or_token: never logged, never in a message or an address
};

// One entry of a target listing.
struct TargetEntry {
    std::string name;
    std::string path;
    bool is_folder = false;
    std::int64_t size = 0;
    std::string modified_str;
    std::string extra_id;
    // The modification time in seconds since the epoch where the target gives it to the
    // second (disks, WebDAV servers); 0.0 where it gives none that is usable.
    double modified_ts = 0.0;
};

}  // namespace crosslink
