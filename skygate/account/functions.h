#pragma once
// The module's free functions: size text, file categories, opening a path or address with
// the desktop's default application.
#include <cstdint>
#include <string>
#include <string_view>

namespace skygate {

// "0 B" ... "1023 B", "1.5 KB", "1024.0 KB", "1.00 GB", "1024.00 TB".
std::string format_size(int64_t num_bytes);
std::string format_size(double num_bytes);

// "Klasör", "Fotoğraf", "Video", "Ses", "Belge", "Arşiv" or "Dosya".
std::string classify_file_category(std::string_view name, bool is_folder = false);
// The last suffix of a file name, lower-cased (".jpg"), or "" when it has none.
std::string lower_suffix(std::string_view name);

// The shell's default open action of a Windows desktop, behind an interface so that the
// Windows branch runs and is tested here.
class WindowsShell {
public:
    virtual ~WindowsShell() = default;
    // Returns an empty text on success, else the shell's description of the failure.
    virtual std::string open(const std::string& target) = 0;
};

struct OpenResult {
    bool ok = false;
    std::string message;
};

// Opens `target` with the platform's opener: the shell on Windows, "open" on "darwin",
// "xdg-open" elsewhere, started detached in a session of its own and never waited for.
OpenResult open_path(const std::string& target, std::string_view platform, WindowsShell& shell);

}  // namespace skygate
