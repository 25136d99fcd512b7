#include "skygate/drive/stream_upload.h"

#include <cxxabi.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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

// Sends one chunk of the session (`len` bytes from `first`) and, for the last, checks that the
// drive made the file.
void send_chunk(common::http::Client& client, const std::string& upload_url, int64_t first, int64_t len,
                common::http::Body bytes, int64_t size, const std::stop_token& stop) {
    common::http::Request req;
    req.method = "PUT";
    req.url = upload_url;
    req.headers = {{"Content-Range", "bytes " + common::text::decimal(first) + "-" +
                                         common::text::decimal(first + len - 1) + "/" + common::text::decimal(size)}};
    req.body = std::move(bytes);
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

// The chunks go to the drive while they are read. One thread sends each chunk's bytes as they
// come from the stream (a piece at a time), from one of two buffers; once a chunk is read, the
// next is read into the other buffer while the drive takes the rest and answers. A chunk's
// bytes stay in its buffer until the drive has answered it (the HTTP client sends them again
// on a fresh connection when the kept one has gone). A failure of either side ends both: a
// failed read stops the send in flight, a failed send is rethrown at the next piece read.
class ChunkPipe {
public:
    ChunkPipe(Engine& engine, const std::string& upload_url, int64_t size, const std::stop_token& stop)
        : lease_(engine.http().lease()),
          upload_url_(upload_url),
          size_(size),
          chunk_len_(static_cast<std::size_t>(std::min<int64_t>(kChunkSize, size))),
          follow_(stop, Stopper{&stopping_}) {
        for (Slot& slot : slots_) slot.bytes = std::make_unique_for_overwrite<char[]>(chunk_len_);
        sender_ = std::thread([this] { send_all(); });
    }

    // Whatever ends the upload, the send in flight is stopped (unless every chunk went) and
    // the thread joined before the buffers and the client it uses go away.
    ~ChunkPipe() {
        stopping_.request_stop();
        sender_.join();
    }

    ChunkPipe(const ChunkPipe&) = delete;
    ChunkPipe& operator=(const ChunkPipe&) = delete;

    // Reads the whole stream, chunk after chunk, and returns once the drive has answered the
    // last. Throws what either side failed with (common::Cancelled on a stop).
    void run(const ByteSource& source) {
        const std::stop_token stop = stopping_.get_token();
        int64_t chunk = 0;
        for (int64_t first = 0; first < size_; first += chunk_len_of(first), ++chunk) {
            Slot& slot = slots_[chunk % 2];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, stop, [&] { return failure_ || !slot.busy; });
                check(stop);
                slot.first = first;
                slot.len = chunk_len_of(first);
                slot.filled = 0;
                slot.busy = true;
                published_ = chunk + 1;
            }
            changed_.notify_all();
            while (slot.filled < slot.len) {
                const auto want = static_cast<std::size_t>(std::min<int64_t>(kPiece, slot.len - slot.filled));
                const std::size_t got = source(slot.bytes.get() + slot.filled, want);
                if (got == 0) throw std::runtime_error("veri akışı beklenenden önce bitti");
                if (got > want) throw std::runtime_error("veri akışı istenenden fazla bayt verdi");
                {
                    std::lock_guard lock(mutex_);
                    slot.filled += static_cast<int64_t>(got);
                    check(stop);
                }
                changed_.notify_all();
            }
        }
        std::unique_lock lock(mutex_);
        const bool settled = changed_.wait(lock, stop, [&] { return failure_ || (!slots_[0].busy && !slots_[1].busy); });
        // Every chunk answered: done, even if a stop comes now.
        if (failure_ || !settled) check(stop);
    }

private:
    // The most read from the stream at once: the sending side gets the bytes in such pieces.
    static constexpr int64_t kPiece = 1024 * 1024;

    struct Slot {
        std::unique_ptr<char[]> bytes;
        int64_t first = 0;
        int64_t len = 0;
        int64_t filled = 0;  // written by the reading side only, under the lock
        bool busy = false;   // holds a chunk the drive has not answered yet
    };

    struct Stopper {
        std::stop_source* stopping;
        void operator()() const noexcept { stopping->request_stop(); }
    };

    int64_t chunk_len_of(int64_t first) const { return std::min<int64_t>(kChunkSize, size_ - first); }

    // Rethrows the sending side's failure, or Cancelled on a stop. Lock held.
    void check(const std::stop_token& stop) const {
        if (failure_) std::rethrow_exception(failure_);
        if (stop.stop_requested()) throw common::Cancelled();
    }

    void send_all() {
        const std::stop_token stop = stopping_.get_token();
        try {
            for (int64_t chunk = 0;; ++chunk) {
                Slot& slot = slots_[chunk % 2];
                int64_t first = 0, len = 0;
                {
                    std::unique_lock lock(mutex_);
                    if (!changed_.wait(lock, stop, [&] { return published_ > chunk; })) return;
                    first = slot.first;
                    len = slot.len;
                }
                common::http::StreamedBody body{len, [this, &slot, &stop](char* dst, std::size_t n, int64_t offset) {
                    int64_t filled = 0;
                    {
                        std::unique_lock lock(mutex_);
                        changed_.wait(lock, stop, [&] { return slot.filled > offset; });
                        if (stop.stop_requested()) throw common::Cancelled();
                        filled = slot.filled;
                    }
                    // Bytes before `filled` are not written again while the chunk is unanswered.
                    const auto k = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), filled - offset));
                    std::memcpy(dst, slot.bytes.get() + offset, k);
                    return k;
                }};
                send_chunk(*lease_, upload_url_, first, len, std::move(body), size_, stop);
                {
                    std::lock_guard lock(mutex_);
                    slot.busy = false;
                }
                changed_.notify_all();
                if (first + len >= size_) return;
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    common::http::ClientPool::Lease lease_;
    const std::string& upload_url_;
    const int64_t size_;
    const std::size_t chunk_len_;
    std::stop_source stopping_;
    const std::stop_callback<Stopper> follow_;
    Slot slots_[2];
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int64_t published_ = 0;  // chunks handed to the sending side
    std::exception_ptr failure_;
    std::thread sender_;
};

void send_chunks(Engine& engine, const std::string& upload_url, int64_t size, const ByteSource& source,
                 const std::stop_token& stop) {
    ChunkPipe pipe(engine, upload_url, size, stop);
    pipe.run(source);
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
