#pragma once
// The engine's three plain value records, as the core uses them. The module hands them to
// the interpreter as data records with the same fields in the same order.
#include <cstdint>
#include <string>

namespace skygate {

struct CloudItem {
    std::string id;
    std::string name;
    std::string path;
    bool is_folder = false;
    int64_t size = 0;
    std::string modified_str;
    double modified_ts = 0.0;
    std::string category = "Dosya";
    std::string mime_type;
    std::string download_url;
    std::string web_url;
    std::string thumb_small_url;
    std::string thumb_large_url;
    int64_t width = 0;
    int64_t height = 0;
    int64_t duration_ms = 0;
    int64_t child_count = 0;
};

// "12 öğe" for a folder with children, "Klasör" for one without, else the file's size text.
std::string size_human(const CloudItem& item);

struct BackupProfile {
    std::string id;
    std::string name;
    std::string local_dir;
    std::string remote_dir;
    std::string direction;
    bool only_media = false;
    int64_t auto_interval_min = 0;
    std::string last_run = "Henüz çalıştırılmadı";
    std::string last_status = "Bekliyor";
};

struct TransferRecord {
    std::string timestamp;
    std::string direction;
    std::string filename;
    std::string size_str;
    std::string status;
    std::string detail;
};

}  // namespace skygate
