/*
 * Copies a drive item to disk. download_item rejects names the local platform refuses and makes
 * the destination folder, then hands files to download_file and folders to download_folder. A
 * folder's children go back through download_item, so nested folders become nested directories,
 * depth first. A file's address comes from the item or from a Graph metadata request. The body
 * streams through transfer into a sink that keeps the drive's time, and a "Başarılı" or "Hata"
 * history entry is written for the item.
 */
#include "skygate/drive/download.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "common/fs/download_sink.h"
#include "common/fs/file_times.h"
#include "common/fs/paths.h"
#include "common/stop.h"
#include "common/text/numbers.h"
#include "skygate/engine/folders.h"
#include "common/text/size_format.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/drive/content_fetch.h"
#include "skygate/drive/folder_listing.h"
#include "skygate/drive/history.h"
#include "skygate/drive/local_name.h"
#include "skygate/drive/remote_path.h"

namespace skygate::drive {

namespace {

constexpr const char* kDirection = "↓ İndirme";
constexpr double kContentTimeout = 60.0;

void add_entry(Engine& engine, const std::string& name, const std::string& size_str, const char* status,
               const std::string& detail) {
    append_transfer_history(engine.folders().transfer_history_file, kDirection, name, size_str, status, detail);
}

// The body streamed into place; throws on any failure.
void transfer(Engine& engine, const std::string& url, const CloudItem& item, const std::string& target,
              const common::Progress& progress, const std::stop_token& stop) {
    common::fs::DownloadSink sink(target, item.size, [&](int64_t received, int64_t total) {
        // A total of zero or less cannot give a percentage, so such pieces make no callback at
        // all.
        if (!progress || total <= 0) return;
        // The value is capped at 99 so that only download_file's closing call reports 100.
        int64_t pct = std::min<int64_t>(common::text::percent(received, total), 99);
        progress(pct, "İndiriliyor: " + item.name + " (" + common::text::format_size(received) + " / " + common::text::format_size(total) + ")");
    });
    auto reply = fetch_content(engine, url, kContentTimeout, sink, stop);
    // A failed fetch becomes an exception, so the one catch in download_file writes the history
    // entry and builds the message for every kind of transfer failure alike.
    if (!reply) throw std::runtime_error(reply.error().message);
    // The file keeps the drive's time for it (0.0: the drive gave none), so that a backup
    // finds the two copies alike afterwards.
    sink.finish(item.modified_ts != 0.0 ? common::fs::to_timespec(item.modified_ts) : std::nullopt);
}

common::Result<common::Done> download_file(Engine& engine, const CloudItem& item, const std::string& target,
                                           const common::Progress& progress, const std::stop_token& stop) {
    std::string url = item.download_url;
    // With no address on the item, its metadata is requested and "@microsoft.graph.downloadUrl" is
    // taken only when it is a string member of an object reply.
    if (url.empty()) {
        graph::GraphRequest req;
        req.method = "GET";
        req.endpoint = item_address(item.id);
        req.stop = stop;
        auto meta = graph::graph_request(engine, req);
        if (!meta) return common::fail(std::move(meta).error());
        if (meta->is_object()) {
            auto it = meta->find("@microsoft.graph.downloadUrl");
            if (it != meta->end() && it->is_string()) url = it->get<std::string>();
        }
    }
    // This also covers a metadata reply that carried no usable address. No history entry is
    // written here.
    if (url.empty()) return common::failed("'" + item.name + "' için indirme bağlantısı alınamadı.");

    const std::string shown = common::fs::display(target);
    const std::string size_text = size_human(item);
    std::string error;
    // The progress call and the success entry sit inside the try, so an exception from either is
    // handled like a transfer failure.
    try {
        transfer(engine, url, item, target, progress, stop);
        if (progress) progress(100, "İndirme tamamlandı: " + item.name);
        add_entry(engine, item.name, size_text, "Başarılı", shown);
        return common::Done{"'" + item.name + "' (" + size_text + ") bilgisayara indirildi:\n" + shown};
    } catch (const std::exception& e) {
        error = e.what();
    }
    add_entry(engine, item.name, size_text, "Hata", error);
    // The stop token goes to failure_after, so a requested stop yields a Cancelled failure rather
    // than an ordinary one.
    return common::fail(common::failure_after(stop, "İndirme hatası (" + item.name + "): " + error));
}

common::Result<common::Done> download_folder(Engine& engine, const CloudItem& item, const std::string& target,
                                             const common::Progress& progress, const std::stop_token& stop) {
    // The folder is listed first, so a failed listing leaves no local directory behind.
    FolderListing listing = list_folder(engine, item.path, stop);
    if (!listing) return common::fail(std::move(listing).error());
    common::fs::make_dirs(target);
    const auto count = static_cast<int64_t>(listing->size());
    // Using at least 1 keeps percent's divisor from being zero when the folder is empty.
    const int64_t n = std::max<int64_t>(count, 1);
    for (int64_t i = 0; i < count; ++i) {
        const CloudItem& child = (*listing)[static_cast<std::size_t>(i)];
        if (stop.stop_requested()) {
            return common::fail(common::failure_after(stop, "İndirme hatası (" + item.name + "): " +
                                                                std::string(common::kCancelledText)));
        }
        if (progress) progress(common::text::percent(i, n), "Klasör indiriliyor: " + child.name);
        // Children get no progress callback. The first failure is returned unchanged and the
        // folder itself gets no history entry.
        common::Result<common::Done> r = download_item(engine, child, target, {}, stop);
        if (!r) return r;
    }
    if (progress) progress(100, "Klasör indirildi: " + item.name);
    const std::string shown = common::fs::display(target);
    add_entry(engine, item.name, "Klasör", "Başarılı", shown);
    return common::Done{"'" + item.name + "' klasörü tüm içeriğiyle " + shown + " konumuna indirildi."};
}

}  // namespace

common::Result<common::Done> download_item(Engine& engine, const CloudItem& item, const std::string& local_dest_dir,
                                           const common::Progress& progress, std::stop_token stop) {
    // The name is checked before anything touches the disk, using the rules of the engine's
    // platform.
    if (auto problem = local_name_problem(item.name, engine::is_windows(engine.platform()))) {
        return common::failed("İndirme hatası (" + item.name + "): " + *problem);
    }
    common::fs::make_dirs(local_dest_dir);
    const std::string target = common::fs::join(local_dest_dir, item.name);
    if (item.is_folder) return download_folder(engine, item, target, progress, stop);
    return download_file(engine, item, target, progress, stop);
}

}  // namespace skygate::drive
