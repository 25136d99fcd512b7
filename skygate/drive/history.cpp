#include "skygate/drive/history.h"

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/fs/file_lock.h"
#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/json/parse.h"
#include "common/json/store.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKeys[] = {"timestamp", "direction", "filename", "size_str", "status", "detail"};

std::string* field(TransferRecord& r, std::size_t i) {
    std::string* fields[] = {&r.timestamp, &r.direction, &r.filename, &r.size_str, &r.status, &r.detail};
    return fields[i];
}

struct HistoryRead {
    std::vector<TransferRecord> entries;
    bool damaged = false;  // the file exists but cannot be read or parsed as a history
};

// The history as loading reads it; the caller holds the lock.
HistoryRead read_locked(const std::string& path) {
    HistoryRead damaged{{}, true};
    if (!common::fs::exists(path)) return {};
    std::string text;
    try {
        text = common::fs::read_file(path);
    } catch (const common::OsError&) {
        return damaged;
    }
    auto doc = common::json::parse(text);
    if (!doc || !doc->is_array()) return damaged;
    HistoryRead out;
    out.entries.reserve(doc->size());
    for (const Json& e : *doc) {
        if (!e.is_object() || e.size() != std::size(kKeys)) return damaged;
        TransferRecord r;
        for (std::size_t i = 0; i < std::size(kKeys); ++i) {
            auto it = e.find(kKeys[i]);
            if (it == e.end() || !it->is_string()) return damaged;
            *field(r, i) = it->get<std::string>();
        }
        out.entries.push_back(std::move(r));
    }
    return out;
}

// Moves a damaged history out of the way ("<file>.bad", replacing an older one), so that the
// fresh history written next never destroys it.
void set_aside(const std::string& path) {
    const std::string bad = path + ".bad";
    if (::rename(path.c_str(), bad.c_str()) != 0) throw common::OsError(errno, path, bad);
}

}  // namespace

std::mutex& transfer_history_lock() {
    static std::mutex lock;
    return lock;
}

std::string local_timestamp(std::time_t t) {
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) throw common::OsError(errno == 0 ? EOVERFLOW : errno, "");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::vector<TransferRecord> load_transfer_history(const std::string& path) {
    std::lock_guard<std::mutex> hold(transfer_history_lock());
    return read_locked(path).entries;
}

void append_transfer_history(const std::string& path, const std::string& direction, const std::string& filename,
                             const std::string& size_str, const std::string& status, const std::string& detail) {
    std::lock_guard<std::mutex> hold(transfer_history_lock());
    // Other processes append to the same file: the whole read-modify-write holds their lock too.
    common::fs::FileLock across(path);
    HistoryRead current = read_locked(path);
    if (current.damaged) set_aside(path);
    std::vector<TransferRecord>& history = current.entries;
    Json doc = Json::array();
    Json entry = Json::object();
    entry["timestamp"] = local_timestamp(std::time(nullptr));
    entry["direction"] = direction;
    entry["filename"] = filename;
    entry["size_str"] = size_str;
    entry["status"] = status;
    entry["detail"] = detail;
    doc.push_back(std::move(entry));
    for (auto& r : history) {
        if (doc.size() >= kHistoryLimit) break;
        Json e = Json::object();
        for (std::size_t i = 0; i < std::size(kKeys); ++i) e[kKeys[i]] = std::move(*field(r, i));
        doc.push_back(std::move(e));
    }
    common::json::save_json_file(path, doc);
}

}  // namespace skygate::drive
