/*
 * Changes drive items with requests that keep the drive's "fail" conflict rule. make_folder and
 * move_item each send one JSON request through send. copy_item first asks which drive holds the
 * destination folder, then starts the drive's background copy, then polls the monitor address it
 * was given until the copy ends. The poll runs on a leased HTTP client outside the Graph
 * transport, with growing pauses that wake early when stop asks. Success gives a Done message;
 * transport failures are passed on unchanged.
 */
#include "skygate/drive/item_moves.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json/dump.h"
#include "common/json/parse.h"
#include "common/net/status_text.h"
#include "common/stop.h"
#include "skygate/drive/remote_path.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

// Sends body as compact JSON with a JSON content type through graph_request. The result is the
// parsed reply or the transport's failure.
common::Result<Json> send(Engine& engine, const char* method, std::string endpoint, const Json& body,
                          std::stop_token stop) {
    graph::GraphRequest req;
    req.stop = std::move(stop);
    req.method = method;
    req.endpoint = std::move(endpoint);
    req.data = common::json::dump_compact(body);
    req.headers.push_back({"Content-Type", "application/json"});
    return graph::graph_request(engine, req);
}

// Gives the value of a string member, or an empty string when the member is missing or is not a
// string.
std::string text_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The drive that holds the folder: the copy request names it beside the folder.
common::Result<std::string> drive_of(Engine& engine, const std::string& folder_id, const std::stop_token& stop) {
    graph::GraphRequest req;
    req.stop = stop;
    // Only id and parentReference are asked for. An empty string comes back when the reply has no
    // parentReference object, and copy_item then leaves driveId out.
    req.endpoint = item_address(folder_id) + "?$select=id,parentReference";
    auto r = graph::graph_request(engine, req);
    if (!r) return common::fail(std::move(r).error());
    if (auto ref = r->find("parentReference"); r->is_object() && ref != r->end() && ref->is_object())
        return text_member(*ref, "driveId");
    return std::string();
}

// Waits `pause`; false when `stop` asked meanwhile.
bool pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for returns only after the pause elapses or stop is
    // requested, and its result is false either way. The outcome therefore rests on stop_requested
    // alone. The mutex is local because nothing else notifies this variable.
    return !woken.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
}

// Asks the monitor until the copy is over.
common::Result<common::Done> await_copy(Engine& engine, const std::string& monitor, const std::string& name,
                                        const std::stop_token& stop) {
    // The deadline is fixed once, kCopyWaitSeconds (600 s) after the first ask. Pauses double from
    // 50 ms and stop at 1000 ms: 50, 100, 200, 400, 800, 1000, 1000, and so on.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kCopyWaitSeconds);
    auto pause = std::chrono::milliseconds(50);
    // The monitor is asked on a leased plain HTTP client, not through graph_request, so the
    // request carries only a user agent header and no token.
    auto lease = engine.http().lease();
    for (;;) {
        common::http::Request req;
        req.url = monitor;
        req.headers = {{"User-Agent", "Skorvin-Cloud/1.0"}};
        req.connect_timeout = 30;
        req.read_timeout = 30;
        req.stop = stop;
        auto r = lease->perform(req);
        // A cancelled request is passed on as it is, keeping its cancelled kind. Any other
        // transport error becomes a network failure text.
        if (!r && common::is_cancelled(r.error())) return common::fail(std::move(r).error());
        if (!r) return common::failed(graph::network_failure_text(r.error().message));
        // A finished copy may also be answered by sending the client on to the new item.
        if (r->status == 303) return common::Done{"'" + name + "' kopyalandı."};
        // Only 200 and 202 carry a status document. Any other code ends the wait with the Graph
        // error text built from that status and body.
        if (r->status != 200 && r->status != 202) return common::failed(graph::graph_error_message(r->status, r->body));
        const auto doc = common::json::parse(r->body);
        // A body that is not a JSON object gives an empty status, and the loop keeps asking, as it
        // does for any unfinished status.
        const std::string status = doc && doc->is_object() ? text_member(*doc, "status") : std::string();
        if (status == "completed") return common::Done{"'" + name + "' kopyalandı."};
        if (status == "failed") {
            // status can be "failed" only when doc parsed as an object, so doc is valid here. The
            // reason is the whole body unless an "error" object supplies its message.
            std::string why = r->body;
            if (auto error = doc->find("error"); error != doc->end() && error->is_object())
                why = text_member(*error, "message");
            return common::failed("Kopyalama başarısız: " + why);
        }
        // The deadline is checked only after an unfinished answer, so the last ask can come just
        // before it passes.
        if (std::chrono::steady_clock::now() >= give_up) return common::failed("Kopyalama zamanında bitmedi: " + name);
        // A stop during the pause ends the wait with a cancelled error, without asking the monitor
        // again.
        if (!pause_unless_stopped(pause, stop)) return common::fail(common::cancelled_error());
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}

}  // namespace

common::Result<common::Done> make_folder(Engine& engine, const std::string& parent_path, const std::string& name,
                                         std::stop_token stop) {
    Json body = Json::object();
    body["name"] = name;
    body["folder"] = Json::object();
    // The name is sent untrimmed. With conflict "fail", a name already taken makes the drive
    // refuse instead of choosing another.
    body["@microsoft.graph.conflictBehavior"] = "fail";
    auto r = send(engine, "POST", encode_remote_path(parent_path) + "/children", body, std::move(stop));
    if (!r) return common::fail(std::move(r).error());
    return common::Done{"'" + name + "' klasörü OneDrive'da oluşturuldu."};
}

common::Result<common::Done> move_item(Engine& engine, const std::string& item_id, const std::string& dest_folder_id,
                                       const std::string& new_name, std::stop_token stop) {
    Json body = Json::object();
    // The destination is named by its id alone, and the item takes new_name in the same PATCH.
    body["parentReference"] = Json{{"id", dest_folder_id}};
    body["name"] = new_name;
    auto r = send(engine, "PATCH", item_address(item_id), body, std::move(stop));
    if (!r) return common::fail(std::move(r).error());
    return common::Done{"'" + new_name + "' taşındı."};
}

common::Result<common::Done> copy_item(Engine& engine, const std::string& item_id, const std::string& dest_folder_id,
                                       const std::string& new_name, std::stop_token stop) {
    // The drive id is looked up first because the copy request names the drive beside the folder.
    // stop is copied rather than moved because the same token serves the lookup, the copy request
    // and the wait.
    auto drive = drive_of(engine, dest_folder_id, stop);
    if (!drive) return common::fail(std::move(drive).error());
    Json ref = Json::object();
    // An empty drive id is left out of parentReference rather than sent empty.
    if (!drive->empty()) ref["driveId"] = *drive;
    ref["id"] = dest_folder_id;
    Json body = Json::object();
    body["parentReference"] = std::move(ref);
    body["name"] = new_name;
    graph::GraphRequest req;
    req.method = "POST";
    req.endpoint = item_address(item_id) + "/copy?@microsoft.graph.conflictBehavior=fail";
    req.data = common::json::dump_compact(body);
    req.headers.push_back({"Content-Type", "application/json"});
    req.stop = stop;
    // graph_exchange returns the whole reply, so the status, the location and any failure can be
    // read separately. A successful reply with an empty location gives nothing to monitor and is
    // reported as a failure.
    auto reply = graph::graph_exchange(engine, req);
    if (!reply) return common::fail(std::move(reply).error());
    if (!reply->succeeded()) return common::fail(graph::reply_failure(*reply));
    if (reply->location.empty()) return common::failed("Kopyalama başlatılamadı: izleme adresi yok.");
    return await_copy(engine, reply->location, new_name, stop);
}

}  // namespace skygate::drive
