#pragma once
// The categories of files by their name's suffix ("Fotoğraf", "Video", ...) and the suffix
// sets behind them.
#include <array>
#include <string>
#include <string_view>

namespace common::fs {

inline constexpr std::array<std::string_view, 9> kPhotoExtensions = {
    ".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp", ".heic", ".tiff", ".svg"};
inline constexpr std::array<std::string_view, 11> kVideoExtensions = {
    ".mp4", ".mkv", ".mov", ".avi", ".webm", ".m4v", ".3gp", ".flv", ".wmv", ".mpeg", ".mpg"};
inline constexpr std::array<std::string_view, 6> kAudioExtensions = {".mp3", ".wav", ".flac", ".ogg", ".m4a", ".aac"};
inline constexpr std::array<std::string_view, 12> kDocExtensions = {
    ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".md", ".csv", ".odt", ".ods"};
inline constexpr std::array<std::string_view, 6> kArchiveExtensions = {".zip", ".tar", ".gz", ".7z", ".rar", ".deb"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view v) {
    for (auto s : set) {
        if (s == v) return true;
    }
    return false;
}

// The last suffix of a file name, lower-cased (".jpg"), or "" when it has none.
std::string lower_suffix(std::string_view name);

// "Klasör", "Fotoğraf", "Video", "Ses", "Belge", "Arşiv" or "Dosya".
std::string classify_file_category(std::string_view name, bool is_folder = false);

}  // namespace common::fs
