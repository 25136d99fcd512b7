// The drive probe over the Windows kernel's drive services; built on Windows only.
#include <windows.h>

#include <stdexcept>

#include "crosslink/bridge/disks/removable_drives.h"

namespace crosslink {

namespace {

// The first call only measures the converted length. The input length is passed explicitly, so no
// terminator is counted or written.
std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    // With -1 the count includes the terminating NUL, so 1 means an empty string and 0 a failed
    // conversion.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

class KernelDriveProbe final : public DriveProbe {
public:
    std::uint32_t logical_drives() override { return GetLogicalDrives(); }
    std::uint32_t drive_type(const std::string& root) override { return GetDriveTypeW(wide(root).c_str()); }
    std::string volume_label(const std::string& root) override {
        // Zero-filled, so a failed GetVolumeInformationW call gives an empty label.
        wchar_t label[256] = {};
        wchar_t fs_name[256] = {};
        DWORD serial = 0, max_comp = 0, fs_flags = 0;
        GetVolumeInformationW(wide(root).c_str(), label, 256, &serial, &max_comp, &fs_flags, fs_name, 256);
        return narrow(label);
    }
    std::optional<Space> space(const std::string& root) override {
        ULARGE_INTEGER free_to_caller{}, total{}, free_total{};
        // A failed call gives no Space. The reported free space is all free bytes on the volume,
        // not the caller's share.
        if (!GetDiskFreeSpaceExW(wide(root).c_str(), &free_to_caller, &total, &free_total)) return std::nullopt;
        return Space{total.QuadPart, free_total.QuadPart};
    }
};

}  // namespace

std::unique_ptr<DriveProbe> platform_drive_probe() { return std::make_unique<KernelDriveProbe>(); }

}  // namespace crosslink
