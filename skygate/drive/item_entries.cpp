#include "skygate/drive/item_entries.h"

#include <cmath>
#include <unordered_set>

#include "common/http/origin.h"
#include "skygate/drive/iso_datetime.h"
#include "skygate/drive/listing_pages.h"
#include "skygate/drive/remote_path.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSelect =
    "$select=id,name,size,folder,file,createdDateTime,lastModifiedDateTime,fileSystemInfo,eTag";

std::string text_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t seconds_of(const std::string& text) {
    const double t = modified_timestamp(text);
    return std::isfinite(t) ? static_cast<int64_t>(std::floor(t)) : 0;
}

// The time `key` of fileSystemInfo when it is there, else the item's own.
int64_t time_member(const Json& item, const char* key) {
    auto fs = item.find("fileSystemInfo");
    if (fs != item.end() && fs->is_object()) {
        const std::string text = text_member(*fs, key);
        if (!text.empty()) return seconds_of(text);
    }
    return seconds_of(text_member(item, key));
}

}  // namespace

ItemEntry entry_of(const Json& item) {
    ItemEntry e;
    if (!item.is_object()) return e;
    e.id = text_member(item, "id");
    e.name = text_member(item, "name");
    e.is_folder = item.contains("folder");
    if (auto it = item.find("size"); it != item.end() && it->is_number_integer()) e.size = it->get<int64_t>();
    e.modified = time_member(item, "lastModifiedDateTime");
    e.created = time_member(item, "createdDateTime");
    e.etag = text_member(item, "eTag");
    if (auto file = item.find("file"); file != item.end() && file->is_object()) e.mime_type = text_member(*file, "mimeType");
    e.download_url = text_member(item, "@microsoft.graph.downloadUrl");
    return e;
}

common::Result<std::optional<ItemEntry>> item_entry(Engine& engine, const std::string& remote_path,
                                                    std::stop_token stop) {
    graph::GraphRequest req;
    req.endpoint = encode_remote_path(remote_path);
    req.stop = std::move(stop);
    auto reply = graph::graph_exchange(engine, req);
    if (!reply) return common::fail(std::move(reply).error());
    if (reply->status == 404) return std::optional<ItemEntry>();
    if (!reply->succeeded()) return common::fail(graph::reply_failure(*reply));
    return std::optional<ItemEntry>(entry_of(reply->value));
}

common::Result<std::optional<std::vector<ItemEntry>>> folder_entries(Engine& engine, const std::string& remote_path,
                                                                     std::stop_token stop) {
    std::vector<ItemEntry> out;
    std::unordered_set<std::string> fetched;
    std::string endpoint = encode_remote_path(remote_path) + "/children?$top=1000&" + kSelect;
    for (bool first = true;; first = false) {
        graph::GraphRequest req;
        req.endpoint = endpoint;
        req.stop = stop;
        auto reply = graph::graph_exchange(engine, req);
        if (!reply) return common::fail(std::move(reply).error());
        if (first && reply->status == 404) return std::optional<std::vector<ItemEntry>>();
        if (!reply->succeeded()) return common::fail(graph::reply_failure(*reply));
        const Json& page = reply->value;
        if (auto value = page.find("value"); value != page.end() && value->is_array()) {
            out.reserve(out.size() + value->size());
            for (const Json& item : *value) out.push_back(entry_of(item));
        }
        const std::string next = page.is_object() ? text_member(page, "@odata.nextLink") : std::string();
        if (next.empty()) break;
        if (!common::http::same_origin(next, engine.endpoints().graph_base_url))
            return common::failed(foreign_next_page_message(next));
        if (!fetched.insert(next).second) return common::failed(repeated_next_page_message(next));
        endpoint = next;
    }
    return std::optional<std::vector<ItemEntry>>(std::move(out));
}

}  // namespace skygate::drive
