#include "skygate/drive/stream_upload.h"

#include <cxxabi.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/fs/mime_types.h"
#include "common/json/parse.h"
#include "common/net/status_text.h"
#include "common/stop.h"
#include "common/text/numbers.h"
#include "common/text/size_format.h"
#include "common/text/url.h"
#include "skygate/drive/history.h"
#include "skygate/drive/remote_path.h"
#include "skygate/drive/upload.h"
#include "skygate/drive/upload_session.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

constexpr const char* kUp = "↑ Yükleme";

// Fills `buf` with exactly `n` bytes of the stream, or throws.
void read_exactly(const ByteSource& source, char* buf, std::size_t n) {
    while (n > 0) {
        const std::size_t got = source(buf, n);
        if (got == 0) throw std::runtime_error("veri akışı beklenenden önce bitti");
        if (got > n) throw std::runtime_error("veri akışı istenenden fazla bayt verdi");
        buf += got;
        n -= got;
    }
}

void cancel_session(Engine& engine, const std::string& upload_url) {
    common::http::Request req;
    req.method = "DELETE";
    req.url = upload_url;
    req.connect_timeout = 15;
    req.read_timeout = 15;
    auto lease = engine.http().lease();
    (void)lease->perform(req);
}

// Sends one chunk of the session and, for the last, checks that the drive made the file.
void send_chunk(common::http::Client& client, const std::string& upload_url, int64_t first, std::string_view bytes,
                int64_t size, const std::stop_token& stop) {
    const auto len = static_cast<int64_t>(bytes.size());
    common::http::Request req;
    req.method = "PUT";
    req.url = upload_url;
    req.headers = {{"Content-Range", "bytes " + common::text::decimal(first) + "-" +
                                         common::text::decimal(first + len - 1) + "/" + common::text::decimal(size)}};
    req.body = bytes;
    req.connect_timeout = 120;
    req.read_timeout = 120;
    req.stop = stop;
    auto r = client.perform(req);
    if (!r && common::is_cancelled(r.error())) throw common::Cancelled();
    if (!r) throw std::runtime_error(r.error().message);
    if (r->status < 200 || r->status >= 300) throw std::runtime_error(common::net::http_status_error(r->status));
    if (first + len < size) return;
    bool created = false;
    if (r->status == 200 || r->status == 201) {
        const auto doc = common::json::parse(r->body);
        created = doc && doc->is_object() && doc->contains("id");
    }
    if (!created)
        throw std::runtime_error("yükleme oturumu tamamlanmadı, son parçanın yanıtı: " +
                                 common::net::http_status_error(r->status));
}

// Two buffers: while one chunk goes to the drive on a thread of its own, the next is read
// from the stream into the other. A failure of either side ends both: a failed read stops the
// send in flight, a failed send is rethrown once the read under way returns.
void send_chunks(Engine& engine, const std::string& upload_url, int64_t size, const ByteSource& source,
                 const std::stop_token& stop) {
    const auto chunk_len = static_cast<std::size_t>(std::min<int64_t>(kChunkSize, size));
    std::string buffers[2] = {std::string(chunk_len, '\0'), std::string(chunk_len, '\0')};
    std::stop_source sending_stop;
    const std::stop_callback follow(stop, [&sending_stop] { sending_stop.request_stop(); });
    auto lease = engine.http().lease();
    std::future<void> sending;
    // Whatever ends this function, the send in flight is stopped (unless it already ended)
    // and waited for before the buffers and the client it uses go away.
    struct Join {
        std::stop_source& stop;
        std::future<void>& sending;
        ~Join() {
            if (!sending.valid()) return;
            stop.request_stop();
            sending.wait();
        }
    } join{sending_stop, sending};
    int which = 0;
    for (int64_t read = 0; read < size; which ^= 1) {
        const int64_t len = std::min<int64_t>(kChunkSize, size - read);
        std::string& chunk = buffers[which];
        read_exactly(source, chunk.data(), static_cast<std::size_t>(len));
        if (sending.valid()) sending.get();
        sending = std::async(std::launch::async, [&client = *lease, &upload_url, first = read,
                                                  bytes = std::string_view(chunk.data(), static_cast<std::size_t>(len)),
                                                  size, token = sending_stop.get_token()] {
            send_chunk(client, upload_url, first, bytes, size, token);
        });
        read += len;
    }
    if (sending.valid()) sending.get();
}

}  // namespace

common::Result<common::Done> upload_stream(Engine& engine, const std::string& remote_dir, const std::string& name,
                                           int64_t size, const ByteSource& source, std::stop_token stop) {
    const std::string remote_path = child_path(rooted(remote_dir), name);
    const std::string quoted = common::url::quote_path(remote_path);
    const std::string size_text = common::text::format_size(size);
    const auto history = [&](const char* status, const std::string& detail) {
        append_transfer_history(engine.folders().transfer_history_file, kUp, name, size_text, status, detail);
    };
    if (size <= kSingleRequestLimit) {
        std::string body(static_cast<std::size_t>(std::max<int64_t>(size, 0)), '\0');
        try {
            read_exactly(source, body.data(), body.size());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const std::exception& e) {
            history("Hata", e.what());
            return common::failed("Yükleme hatası (" + name + "): " + e.what());
        }
        graph::GraphRequest req;
        req.method = "PUT";
        req.endpoint = "/me/drive/root:" + quoted + ":/content";
        req.data = std::move(body);
        req.headers = {{"Content-Type", common::fs::guess_mime_type(name).value_or("application/octet-stream")}};
        req.timeout = 60;
        req.stop = stop;
        auto r = graph::graph_request(engine, req);
        if (!r) {
            history("Hata", r.error().message);
            return common::fail(std::move(r).error());
        }
        history("Başarılı", remote_path);
        return common::Done{"'" + name + "' (" + size_text + ") OneDrive'a yüklendi."};
    }
    auto granted = create_upload_session(engine, remote_path, std::nullopt, stop);
    if (!granted) return common::fail(std::move(granted).error());
    const std::string& upload_url = *granted;
    try {
        send_chunks(engine, upload_url, size, source, stop);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        cancel_session(engine, upload_url);
        history("Hata", e.what());
        return common::fail(common::failure_after(stop, "Parçalı yükleme hatası (" + name + "): " + e.what()));
    }
    history("Başarılı", remote_path);
    return common::Done{"'" + name + "' (" + size_text + ") parçalı aktarımla OneDrive'a yüklendi."};
}

}  // namespace skygate::drive
