/*
 * Builds the JSON body of a createUploadSession request for a drive path, posts it through the
 * graph transport, and returns the reply's uploadUrl as text.
 */
#include "skygate/drive/upload_session.h"

#include <nlohmann/json.hpp>

#include "common/fs/paths.h"
#include "common/json/dump.h"
#include "common/json/py_text.h"
#include "common/stop.h"
#include "common/text/url.h"
#include "skygate/drive/file_time.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

common::Result<std::string> create_upload_session(Engine& engine, const std::string& remote_file_path,
                                                  std::optional<int64_t> modified_seconds, std::stop_token stop) {
    using Json = nlohmann::ordered_json;
    // With "replace", the session overwrites an existing file of the same name; the name is the
    // last segment of the path.
    Json item = {{"@microsoft.graph.conflictBehavior", "replace"}, {"name", common::fs::name_of(remote_file_path)}};
    if (modified_seconds) {
        // A time that graph_time cannot render is left out rather than failing the request.
        if (auto text = graph_time(*modified_seconds)) item["fileSystemInfo"] = file_system_info(*text);
    }
    graph::GraphRequest req;
    req.method = "POST";
    req.endpoint = "/me/drive/root:" + common::url::quote_path(remote_file_path) + ":/createUploadSession";
    req.data = common::json::dump_compact(Json{{"item", std::move(item)}});
    req.headers = {{"Content-Type", "application/json"}};
    req.stop = stop;
    auto granted = graph::graph_request(engine, req);
    if (!granted) {
        // failure_after gets the stop token, so a failure caused by a stop request is reported as
        // a cancellation.
        return common::fail(common::failure_after(stop, "Yükleme oturumu başlatılamadı: " + granted.error().message));
    }
    // A successful reply that is not an object, or has no uploadUrl, is unusable and is reported
    // with its own text.
    if (!granted->is_object() || !granted->contains("uploadUrl")) {
        return common::failed("Yükleme oturumu başlatılamadı: " + common::json::py_repr(*granted));
    }
    return common::json::py_str((*granted)["uploadUrl"]);
}

}  // namespace skygate::drive
