/*
 * Wraps single Graph requests for folder creation, deletion, renaming and share links. Each builds
 * an optional JSON body, sends it through the local send helper, and turns success into a Done
 * message, passing a transport failure on unchanged. Names sent to the drive are first trimmed
 * with common::text::strip.
 */
#include "skygate/drive/item_operations.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "common/json/dump.h"
#include "common/text/unicode.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/drive/remote_path.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

// body is optional: with nullptr, no data and no Content-Type header are sent, as for DELETE. stop
// defaults to a token that never asks.
common::Result<Json> send(Engine& engine, const char* method, std::string endpoint, const Json* body,
                          std::stop_token stop = {}) {
    graph::GraphRequest req;
    req.stop = std::move(stop);
    req.method = method;
    req.endpoint = std::move(endpoint);
    if (body != nullptr) {
        req.data = common::json::dump_compact(*body);
        req.headers.push_back({"Content-Type", "application/json"});
    }
    return graph::graph_request(engine, req);
}

std::string trimmed(const std::string& s) { return std::string(common::text::strip(s)); }

}  // namespace

common::Result<common::Done> create_folder(Engine& engine, const std::string& parent_path, const std::string& folder_name) {
    Json body = Json::object();
    body["name"] = trimmed(folder_name);
    body["folder"] = Json::object();
    // The trimmed name is sent with conflict "rename", so the drive may store the folder under
    // another free name. The message uses the reply's name and falls back to the untrimmed
    // folder_name when the reply has no non-empty name string.
    body["@microsoft.graph.conflictBehavior"] = "rename";
    auto r = send(engine, "POST", encode_remote_path(parent_path) + "/children", &body);
    if (!r) return common::fail(std::move(r).error());
    // The drive picks a free name when the parent holds one like it: the message shows the
    // name the folder got.
    std::string made = folder_name;
    if (r->is_object()) {
        auto name = r->find("name");
        if (name != r->end() && name->is_string() && !name->get_ref<const std::string&>().empty()) made = name->get<std::string>();
    }
    return common::Done{"'" + made + "' klasörü OneDrive'da oluşturuldu."};
}

common::Result<common::Done> delete_item(Engine& engine, const std::string& item_id, const std::string& item_name,
                                         std::stop_token stop) {
    auto r = send(engine, "DELETE", item_address(item_id), nullptr, std::move(stop));
    if (!r) return common::fail(std::move(r).error());
    // An empty item_name makes the message show the id instead.
    return common::Done{"'" + (item_name.empty() ? item_id : item_name) + "' OneDrive geri dönüşüm kutusuna taşındı."};
}

common::Result<common::Done> rename_item(Engine& engine, const std::string& item_id, const std::string& new_name) {
    Json body = Json::object();
    body["name"] = trimmed(new_name);
    auto r = send(engine, "PATCH", item_address(item_id), &body);
    if (!r) return common::fail(std::move(r).error());
    // The message shows new_name as passed, untrimmed, while the drive received the trimmed form.
    return common::Done{"Öğe adı '" + new_name + "' olarak güncellendi."};
}

common::Result<common::Done> create_share_link(Engine& engine, const std::string& item_id) {
    Json body = Json::object();
    body["type"] = "view";
    body["scope"] = "anonymous";
    auto r = send(engine, "POST", item_address(item_id) + "/createLink", &body);
    if (!r) return common::fail(std::move(r).error());
    std::string url;
    if (r->is_object()) {
        auto link = r->find("link");
        if (link != r->end() && link->is_object()) {
            auto web = link->find("webUrl");
            if (web != link->end() && web->is_string()) url = web->get<std::string>();
        }
    }
    // A successful reply without a string link.webUrl still counts as a failure, because the link
    // address is the whole result.
    if (url.empty()) return common::failed("Paylaşım bağlantısı oluşturulamadı.");
    return common::Done{url};
}

}  // namespace skygate::drive
