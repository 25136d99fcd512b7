/*
 * Opens a drive item for the desktop user. download_address finds a URL first; then a video goes
 * to a detached player when one is found, and anything else goes through a cached preview copy to
 * the desktop opener. The preview copy is reused when its size matches the item's; otherwise
 * download_item refreshes it first.
 */
#include "skygate/drive/open_item.h"

#include <utility>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/proc/spawn.h"
#include "skygate/engine/folders.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/drive/download.h"
#include "skygate/drive/local_name.h"
#include "skygate/drive/preview_copy.h"
#include "skygate/drive/remote_path.h"
#include "skygate/drive/video_players.h"

namespace skygate::drive {

namespace {

// The item's download address, else the one its metadata names; empty when neither gives one
// (a failed metadata request's own message is not passed on).
std::string download_address(Engine& engine, const CloudItem& item) {
    if (!item.download_url.empty()) return item.download_url;
    graph::GraphRequest req;
    req.method = "GET";
    req.endpoint = item_address(item.id);
    auto meta = graph::graph_request(engine, req);
    // A failed request or a non-object body yields an empty address, which the caller turns into
    // its own message.
    if (!meta || !meta->is_object()) return {};
    auto it = meta->find("@microsoft.graph.downloadUrl");
    if (it == meta->end() || !it->is_string()) return {};
    return it->get<std::string>();
}

common::Result<common::Done> stream_to_player(const CloudItem& item, const std::string& player, const std::string& address) {
    // The address is checked before any process is started.
    if (!is_streamable_address(address)) return common::failed(unsafe_address_message(item.name));
    common::proc::DetachedOptions opts;
    opts.new_session = true;
    opts.discard_output = true;
    opts.null_stdin = false;
    // The player gets only the address as its argument. A start failure is thrown as OsError
    // rather than returned.
    if (int rc = common::proc::spawn_detached({player, address}, opts); rc != 0) throw common::OsError(rc, player);
    return common::Done{"'" + item.name + "' videosu " + player + " üzerinden doğrudan duzar akışı (stream) ile açıldı."};
}

common::Result<common::Done> open_preview_copy(Engine& engine, const CloudItem& item, common::desktop::WindowsShell& shell,
                                               const std::stop_token& stop) {
    const std::string folder = preview_copy_folder(engine.folders().preview_cache_dir, item.id);
    // A refused name gets download_item's own refusal, before anything on disk is looked at.
    if (local_name_problem(item.name, engine::is_windows(engine.platform()))) return download_item(engine, item, folder);
    // The path download_item writes to.
    const std::string cached_file = common::fs::join(folder, item.name);
    // A missing copy, or one of another size, is downloaded afresh into the same folder.
    if (!preview_copy_current(cached_file, item.size)) {
        common::Result<common::Done> r = download_item(engine, item, folder, {}, stop);
        // A failed or stopped download ends here, so nothing is opened.
        if (!r) return r;
    }
    auto opened = common::desktop::open_path(cached_file, engine.platform(), shell);
    // The opener's error is passed on unchanged.
    if (!opened) return common::fail(std::move(opened).error());
    return common::Done{"'" + item.name + "' sistem görüntüleyicisinde açıldı."};
}

}  // namespace

common::Result<common::Done> open_cloud_item_locally(Engine& engine, const CloudItem& item,
                                                     common::desktop::WindowsShell& shell, std::stop_token stop) {
    const std::string address = download_address(engine, item);
    // This check comes first for every item, so even a document with a current preview copy needs
    // an address.
    if (address.empty()) return common::failed("'" + item.name + "' için erişim bağlantısı alınamadı.");
    if (item.category == "Video") {
        // Only an exact "Video" category is streamed; when no player is found, the item falls
        // through to the preview copy.
        if (auto player = find_video_player()) return stream_to_player(item, *player, address);
    }
    return open_preview_copy(engine, item, shell, stop);
}

}  // namespace skygate::drive
