#include "skygate/drive/upload.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>


#include "common/callback_error.h"
#include "common/fs/file_times.h"
#include "common/fs/files.h"
#include "common/fs/folder_entries.h"
#include "common/fs/mime_types.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/unique_fd.h"
#include "common/json/dump.h"
#include "common/json/parse.h"
#include "common/json/py_text.h"
#include "common/stop.h"
#include "common/net/status_text.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "common/text/url.h"
#include "common/text/size_format.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/file_time.h"
#include "skygate/drive/history.h"
#include "skygate/drive/remote_folders.h"
#include "skygate/drive/remote_path.h"
#include "skygate/drive/upload_session.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kUp = "↑ Yükleme";

// The folders on the way down, to stop at a link loop.
using Descent = common::fs::LinkLoopGuard;

std::string not_regular_message(const std::string& path) {
    return "Normal bir dosya değil, yüklenemez: " + common::fs::display(path);
}

// Opens a file to send without ever blocking in open() (a FIFO put in the file's place since
// it was looked at would wait for a writer); anything but a regular file is refused.
common::UniqueFd open_regular(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw common::OsError(errno, path);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) throw common::OsError(errno, path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(not_regular_message(path));
    return fd;
}

struct Uploader {
    Engine& engine;
    std::stop_token stop;

    void history(const std::string& filename, const std::string& size_str, const char* status,
                 const std::string& detail) {
        append_transfer_history(engine.folders().transfer_history_file, kUp, filename, size_str, status, detail);
    }

    static void report(const common::Progress& p, int64_t percent, const std::string& message) {
        if (p) p(percent, message);
    }

    common::Result<common::Done> run(const std::string& local_path, const std::string& remote_folder, const common::Progress& progress,
                     Descent& descent) {
        struct stat st{};
        if (!common::fs::stat_if_exists(local_path, st)) {
            return common::failed("Yerel dosya/klasör bulunamadı: " + common::fs::display(local_path));
        }
        std::string name = common::fs::name_of(local_path);
        // A drive name is text: a local name that is not UTF-8 has none (nothing is sent).
        if (!common::text::valid_utf8(name)) {
            return common::failed("Dosya adı UTF-8 değil, OneDrive'a yüklenemez: " + common::fs::display(local_path));
        }
        std::string base = remote_folder;
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string remote_path = base + "/" + name;
        if (S_ISDIR(st.st_mode)) return folder(local_path, name, remote_path, st, progress, descent);
        // A FIFO, a device or a socket has no size to send and may block its reader for ever.
        if (!S_ISREG(st.st_mode)) return common::failed(not_regular_message(local_path));
        return file(local_path, name, remote_path, st, progress);
    }

    common::Result<common::Done> folder(const std::string& local_path, const std::string& name, const std::string& remote_path,
                        const struct stat& st, const common::Progress& progress, Descent& descent) {
        auto step = descent.enter(st);
        if (!step) {
            return common::failed("Klasör bağlantı döngüsü nedeniyle yükleme durduruldu: " + common::fs::display(local_path));
        }
        (void)ensure_remote_folder_recursive(engine, remote_path, stop);
        auto entries = common::fs::sorted_entries(local_path);
        const int64_t total = entries.empty() ? 1 : static_cast<int64_t>(entries.size());
        for (std::size_t idx = 0; idx < entries.size(); ++idx) {
            const std::string& child = entries[idx];
            if (child.starts_with(".")) continue;
            if (stop.stop_requested()) {
                return common::fail(common::failure_after(stop, "Klasör yükleme hatası (" + name + "): " +
                                                                    std::string(common::kCancelledText)));
            }
            report(progress, common::text::percent(static_cast<int64_t>(idx), total), "Klasör yükleniyor: " + child);
            common::Result<common::Done> r = run(common::fs::join(local_path, child), remote_path, {}, descent);
            if (!r) return r;
        }
        report(progress, 100, "Klasör yüklendi: " + name);
        history(name, "Klasör", "Başarılı", remote_path);
        return common::Done{"'" + name + "' klasörü OneDrive '" + remote_path + "' konumuna yüklendi."};
    }

    // The file goes up with its modification time as taken when the upload starts: a change
    // made while it is sent leaves the local file the newer one.
    common::Result<common::Done> file(const std::string& local_path, const std::string& name, const std::string& remote_path,
                      const struct stat& st, const common::Progress& progress) {
        const int64_t size = st.st_size;
        const std::string size_text = common::text::format_size(size);
        const int64_t modified = common::fs::mtime_seconds(st);
        if (size <= kSingleRequestLimit) return single(local_path, name, remote_path, size, size_text, modified, progress);
        return session(local_path, name, remote_path, size, size_text, modified, progress);
    }

    // The file's bytes, at most `size` of them (the size taken when the upload started), so a
    // file that grows meanwhile never makes the single request larger than its limit.
    static std::string read_start(const std::string& path, int64_t size) {
        common::UniqueFd fd = open_regular(path);
        return common::fs::read_start(fd.get(), size, path);
    }

    // One PUT of the content; the drive then stamps the item with the time it received it, so
    // the file's own time follows in a PATCH of the item (unless the reply already holds that
    // second). A failed PATCH fails the upload: the content is on the drive, but not yet as
    // this version of the file, and the next backup sends it again.
    common::Result<common::Done> single(const std::string& local_path, const std::string& name, const std::string& remote_path,
                        int64_t size, const std::string& size_text, int64_t modified,
                        const common::Progress& progress) {
        report(progress, 25, "Yükleniyor: " + name + " (" + size_text + ")");
        const std::string address = "/me/drive/root:" + common::url::quote_path(remote_path) + ":";
        graph::GraphRequest req;
        req.method = "PUT";
        req.endpoint = address + "/content";
        req.data = read_start(local_path, size);
        req.headers = {{"Content-Type", common::fs::guess_mime_type(name).value_or("application/octet-stream")}};
        req.timeout = 60;
        req.stop = stop;
        auto r = graph::graph_request(engine, req);
        if (!r) {
            history(name, size_text, "Hata", r.error().message);
            return common::fail(std::move(r).error());
        }
        if (auto stamped = stamp_time(*r, address, modified); !stamped) {
            const std::string why = "'" + name + "' yüklendi, ancak değiştirilme zamanı aktarılamadı: " + stamped.error().message;
            history(name, size_text, "Hata", why);
            return common::fail(common::failure_after(stop, why));
        }
        report(progress, 100, "Yükleme tamamlandı: " + name);
        history(name, size_text, "Başarılı", remote_path);
        return common::Done{"'" + name + "' (" + size_text + ") OneDrive'a yüklendi."};
    }

    // The item given the file's time (the session's item properties carry it) when the session
    // is opened: the last chunk makes the item with it.
    common::Result<common::Done> session(const std::string& local_path, const std::string& name, const std::string& remote_path,
                         int64_t size, const std::string& size_text, int64_t modified,
                         const common::Progress& progress) {
        auto granted = create_upload_session(engine, remote_path, modified, stop);
        if (!granted) return common::fail(std::move(granted).error());
        const std::string upload_url = std::move(*granted);
        try {
            send_chunks(local_path, name, upload_url, size, size_text, progress);
            report(progress, 100, "Yükleme tamamlandı: " + name);
            history(name, size_text, "Başarılı", remote_path);
        } catch (const std::exception& e) {
            history(name, size_text, "Hata", e.what());
            return common::fail(common::failure_after(stop, "Parçalı yükleme hatası (" + name + "): " + e.what()));
        }
        return common::Done{"'" + name + "' (" + size_text + ") parçalı aktarımla OneDrive'a yüklendi."};
    }

    // Sets the file's time on the item a PUT made (`address` is its path address), unless the
    // reply shows the drive already holds that second or the drive cannot hold the time.
    common::Result<void> stamp_time(const Json& reply, const std::string& address, int64_t modified) {
        const std::optional<std::string> text = graph_time(modified);
        if (!text) return {};
        const CloudItem placed = parse_drive_item(reply);
        if (item_seconds(placed) == modified) return {};
        return set_drive_file_time(engine, placed.id.empty() ? address : item_address(placed.id), *text, stop);
    }

    // The reply to the last chunk: the session has made the item only when it answers 200 or
    // 201 with the item. A 202 (more ranges expected) or any other reply fails the upload.
    static void require_created_item(const common::http::Response& r) {
        if (r.status == 200 || r.status == 201) {
            auto doc = common::json::parse(r.body);
            if (doc && doc->is_object() && doc->contains("id")) return;
        }
        throw std::runtime_error("yükleme oturumu tamamlanmadı, son parçanın yanıtı: " + common::net::http_status_error(r.status));
    }

    // Sends the file in chunks over one connection. A file that ends before its announced
    // size fails the chunk it was in; bytes beyond that size are never sent.
    void send_chunks(const std::string& local_path, const std::string& name, const std::string& upload_url,
                     int64_t size, const std::string& size_text, const common::Progress& progress) {
        common::UniqueFd fd = open_regular(local_path);
        auto lease = engine.http().lease();
        int64_t sent = 0;
        while (sent < size) {
            const int64_t len = std::min(kChunkSize, size - sent);
            common::http::Request req;
            req.method = "PUT";
            req.url = upload_url;
            req.headers = {{"Content-Range", "bytes " + common::text::decimal(sent) + "-" +
                                                 common::text::decimal(sent + len - 1) + "/" +
                                                 common::text::decimal(size)}};
            req.body = common::http::FileRegion{fd.get(), sent, len, local_path};
            req.connect_timeout = 120;
            req.read_timeout = 120;
            req.stop = stop;
            auto r = lease->perform(req);
            if (!r) {
                if (r.error().kind == common::Error::Kind::Aborted) {
                    throw std::runtime_error("'" + name + "' yükleme sırasında küçüldü: " + r.error().message);
                }
                throw std::runtime_error(r.error().message);
            }
            if (r->status < 200 || r->status >= 300) {
                throw std::runtime_error(common::net::http_status_error(r->status));
            }
            if (sent + len == size) require_created_item(*r);
            sent += len;
            report(progress, std::min<int64_t>(99, common::text::percent(sent, size)),
                   "Büyük dosya yükleniyor: " + name + " (" + common::text::format_size(sent) + " / " + size_text + ")");
        }
    }
};

}  // namespace

std::string rooted(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) {
            out += '/';
            out.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

common::Result<common::Done> upload_path(Engine& engine, const std::string& local_path,
                                         const std::string& remote_folder_path, const common::Progress& progress,
                                         std::stop_token stop) {
    Uploader u{engine, std::move(stop)};
    Descent descent;
    return u.run(local_path, remote_folder_path, progress, descent);
}

common::Result<common::Done> upload_file(Engine& engine, const std::string& local_path, const std::string& remote_dir,
                                         std::stop_token stop) {
    return upload_path(engine, local_path, rooted(remote_dir), {}, std::move(stop));
}

}  // namespace skygate::drive
