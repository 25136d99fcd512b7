#include "common/json/store.h"

#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/json/dump.h"
#include "common/json/parse.h"

namespace common::json {

std::optional<nlohmann::ordered_json> load_json_file(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::string text;
    try {
        text = fs::read_file(path);
    } catch (const OsError&) {
        return std::nullopt;
    }
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

void save_json_file(const std::string& path, const nlohmann::ordered_json& v, bool owner_only) {
    const std::string text = dump_store(v);
    fs::write_file_atomic(path, text, owner_only);
}

}  // namespace common::json
