/*
 * Streams a byte range of a drive file to a writer. It fetches the download address, with a Range
 * field only when less than the whole file is wanted, and passes the reply through a RangeSink.
 * The sink records the status and, only for 200 or 206, cuts each body piece through a ByteWindow
 * so the writer gets just the wanted bytes. stream_item_range checks and clamps the range first.
 * After the fetch it judges the sink before the reply, so a filled window counts as success even
 * if the reply then reports an error.
 */
#include "skygate/drive/range_stream.h"

#include <utility>

#include "common/http/byte_window.h"
#include "common/net/status_text.h"
#include "common/stop.h"
#include "skygate/drive/content_fetch.h"

namespace skygate::drive {

namespace {

constexpr double kContentTimeout = 60.0;

// Hands the window of the reply's body to the writer; any other status is kept, not relayed.
class RangeSink : public common::http::Sink {
public:
    RangeSink(common::http::ByteWindow window, const RangeWriter& write) : window_(window), write_(write) {}

    void on_headers(long status, const std::vector<common::http::Header>&) override {
        status_ = status;
        if (relaying()) window_.start(status);
    }

    // Returning true for other statuses lets an error body be read and dropped. Returning false
    // once the window is full wants no body past the range's last byte.
    bool on_data(std::string_view piece) override {
        if (!relaying()) return true;
        if (const auto part = window_.cut(piece); !part.empty()) write_(part);
        return window_.left() > 0;
    }

    bool relaying() const { return status_ == 200 || status_ == 206; }
    long status() const { return status_; }
    // Success needs both a relayed status and nothing left in the window.
    bool whole() const { return relaying() && window_.left() == 0; }

private:
    common::http::ByteWindow window_;
    const RangeWriter& write_;
    long status_ = 0;
};

}  // namespace

common::Result<common::Done> stream_item_range(Engine& engine, const ItemEntry& item, std::int64_t first,
                                               std::int64_t count, const RangeWriter& write, std::stop_token stop) {
    if (item.is_folder) return common::failed("'" + item.name + "' bir klasör, dosya değil.");
    // Rejects a negative start, a count of 0, a start at or past the end of a non-empty file, and
    // any start above 0 on an empty file. For size 10, first 10 fails; for size 0, first 0 passes.
    if (first < 0 || count == 0 || (item.size > 0 && first >= item.size) || (item.size == 0 && first > 0))
        return common::failed("'" + item.name + "' için istenen aralık dosyanın dışında.");
    // A negative or oversized count becomes the rest of the file: size 10, first 4, count 100
    // gives 6. An empty file with first 0 gives 0 and returns at once without a request.
    if (count < 0 || count > item.size - first) count = item.size - first;
    const auto done = [&] { return common::Done{"'" + item.name + "': " + std::to_string(count) + " bayt."}; };
    if (count == 0) return done();
    if (item.download_url.empty()) return common::failed("'" + item.name + "' için indirme bağlantısı alınamadı.");
    if (stop.stop_requested()) return common::fail(common::cancelled_error());

    // Range is omitted when the whole file is wanted: first 0 with count equal to size sends no
    // Range field.
    const bool ranged = first > 0 || count < item.size;
    RangeSink sink(common::http::ByteWindow(first, count, ranged), write);
    auto reply = fetch_content(engine, item.download_url, kContentTimeout, sink, stop,
                               ranged ? common::http::range_field(first, count) : std::string());
    // Checked before the reply because every wanted byte has already reached the writer, whatever
    // the transfer reported afterwards.
    if (sink.whole()) return done();
    if (!reply) {
        // A cancellation is passed on unchanged so the caller still sees it as cancelled.
        if (common::is_cancelled(reply.error())) return common::fail(std::move(reply).error());
        return common::failed("'" + item.name + "' okunamadı: " + reply.error().message);
    }
    // The transfer finished but with a status other than 200 or 206, so nothing was written.
    if (!sink.relaying())
        return common::failed("'" + item.name + "' okunamadı: " + common::net::http_status_error(sink.status()));
    // Relayed status, but the body ended before the window was full.
    return common::failed("'" + item.name + "' okunamadı: bağlantı aralığın sonundan önce kapandı.");
}

common::Result<common::Done> stream_path_range(Engine& engine, const std::string& remote_path, std::int64_t first,
                                               std::int64_t count, const RangeWriter& write, std::stop_token stop) {
    // A lookup error is passed on; an empty result means no item at that path.
    auto found = item_entry(engine, remote_path, stop);
    if (!found) return common::fail(std::move(found).error());
    if (!*found) return common::failed("'" + remote_path + "' OneDrive'da bulunamadı.");
    return stream_item_range(engine, **found, first, count, write, std::move(stop));
}

}  // namespace skygate::drive
