#include "skygate/drive/history.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/fs/file_lock.h"
#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/json/dump.h"
#include "common/json/parse.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKeys[] = {"timestamp", "direction", "filename", "size_str", "status", "detail"};

template <class Record>  // TransferRecord, const or not
auto* field(Record& r, std::size_t i) {
    decltype(&r.timestamp) fields[] = {&r.timestamp, &r.direction, &r.filename, &r.size_str, &r.status, &r.detail};
    return fields[i];
}

struct HistoryRead {
    std::vector<TransferRecord> entries;
    bool damaged = false;  // the file exists but cannot be read or parsed as a history
};

// The entries of a history file's text.
HistoryRead decode(std::string_view text) {
    HistoryRead damaged{{}, true};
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

// The file's text; nullopt when it is missing. An error of the existence test other than
// absence throws common::OsError; a file that cannot be read is damaged.
std::optional<std::string> read_text(const std::string& path, bool& damaged) {
    damaged = false;
    if (!common::fs::exists(path)) return std::nullopt;
    try {
        return common::fs::read_file(path);
    } catch (const common::OsError&) {
        damaged = true;
        return std::nullopt;
    }
}

// The history as loading reads it; the caller holds the lock.
HistoryRead read_locked(const std::string& path) {
    bool damaged = false;
    auto text = read_text(path, damaged);
    if (!text) return {{}, damaged};
    return decode(*text);
}

// Moves a damaged history out of the way ("<file>.bad", replacing an older one), so that the
// fresh history written next never destroys it.
void set_aside(const std::string& path) {
    const std::string bad = path + ".bad";
    if (::rename(path.c_str(), bad.c_str()) != 0) throw common::OsError(errno, path, bad);
}

// The history file as text: "[\n", the entries (each as the interpreter's json.dumps with an
// indent of 2 writes an object inside a list) joined by ",\n", then "\n]". Every entry's text
// stands on its own, so a new file is made from the new entry and the texts of the kept ones.
struct HistoryText {
    std::string text;
    std::vector<std::size_t> lengths;  // of each entry's text in `text`, newest first

    static constexpr std::string_view kOpen = "[\n";
    static constexpr std::string_view kBetween = ",\n";
    static constexpr std::string_view kClose = "\n]";

    // `entry` in front of the newest kHistoryLimit - 1 entries of `older`.
    static HistoryText join(std::string_view entry, const HistoryText& older) {
        HistoryText out;
        const std::size_t kept = std::min(older.lengths.size(), kHistoryLimit - 1);
        out.lengths.reserve(kept + 1);
        out.lengths.push_back(entry.size());
        std::size_t older_bytes = 0;
        for (std::size_t i = 0; i < kept; ++i) {
            out.lengths.push_back(older.lengths[i]);
            older_bytes += older.lengths[i] + (i > 0 ? kBetween.size() : 0);
        }
        out.text.reserve(kOpen.size() + entry.size() + kBetween.size() + older_bytes + kClose.size());
        out.text += kOpen;
        out.text += entry;
        if (kept > 0) {
            out.text += kBetween;
            out.text.append(older.text, kOpen.size(), older_bytes);
        }
        out.text += kClose;
        return out;
    }
};

// One entry's text within the file.
std::string entry_text(const TransferRecord& r) {
    Json entry = Json::object();
    for (std::size_t i = 0; i < std::size(kKeys); ++i) entry[kKeys[i]] = *field(r, i);
    std::string text = common::json::dump_store(Json::array({std::move(entry)}));
    // "[\n  {...}\n]" less its brackets.
    return text.substr(HistoryText::kOpen.size(), text.size() - HistoryText::kOpen.size() - HistoryText::kClose.size());
}

HistoryText encode(const std::vector<TransferRecord>& entries) {
    HistoryText out;
    out.text += HistoryText::kOpen;
    for (const TransferRecord& r : entries) {
        if (!out.lengths.empty()) out.text += HistoryText::kBetween;
        std::string e = entry_text(r);
        out.lengths.push_back(e.size());
        out.text += e;
    }
    out.text += HistoryText::kClose;
    return out;
}

// What this process last wrote to a history file. While the file still holds exactly that
// text, the next append builds on it without decoding the file again. The bytes are compared,
// not the file's size and times: appends of other processes in quick succession can leave a
// file of the same size, times and even inode number (a freed inode is soon given out again)
// within one tick of the file system's clock. Guarded by the process lock.
struct LastWritten {
    std::string path;
    HistoryText content;
};

LastWritten& last_written() {
    static LastWritten last;
    return last;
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
    LastWritten& last = last_written();
    bool damaged = false;
    std::optional<std::string> text = read_text(path, damaged);
    HistoryText older;
    if (text && last.path == path && *text == last.content.text) {
        older = std::move(last.content);
    } else if (text) {
        HistoryRead current = decode(*text);
        damaged = current.damaged;
        if (!damaged) older = encode(current.entries);
    }
    if (damaged) set_aside(path);
    last = {};

    TransferRecord entry{local_timestamp(std::time(nullptr)), direction, filename, size_str, status, detail};
    HistoryText now = HistoryText::join(entry_text(entry), older);
    common::fs::write_file_atomic(path, now.text, false, common::fs::Durability::Consistent);
    last = {path, std::move(now)};
}

}  // namespace skygate::drive
