/*
 * Receives an HTTP reply in order: on_headers, then on_data any number of times, then finish.
 * on_headers refuses any status outside 2xx, settles the expected total from Content-Length or the
 * fallback size, and opens the target file. on_data gathers bytes into fixed-size pieces.
 * write_piece writes each full piece and reports the running count. finish flushes the remainder,
 * fails a body shorter than an announced length, and commits the file.
 */
#include "skygate/drive/download_sink.h"

#include <stdexcept>

#include "common/net/status_text.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"

namespace skygate::drive {

std::string http_status_error(long status) {
    std::string out = "HTTP Error " + common::text::decimal(status) + ": ";
    out += common::net::reason_phrase(static_cast<int>(status));
    return out;
}

DownloadSink::DownloadSink(std::string target, int64_t fallback_total, PieceFn on_piece)
    : target_(std::move(target)), fallback_total_(fallback_total), on_piece_(std::move(on_piece)) {}

void DownloadSink::on_headers(long status, const std::vector<common::http::Header>& headers) {
    // The status is checked before the file is opened, so a refused reply never creates it.
    if (status < 200 || status > 299) throw std::runtime_error(http_status_error(status));
    const std::string* length = nullptr;
    for (const auto& h : headers) {
        if (common::http::same_name(h.name, "Content-Length")) {
            length = &h.value;
            break;
        }
    }
    // An empty Content-Length counts as absent. Only a present one sets announced_, and the
    // short-body check in finish relies on that.
    if (length != nullptr && !length->empty()) {
        auto value = common::text::parse_int(*length);
        if (!value) {
            throw std::runtime_error("invalid literal for int() with base 10: '" +
                                     common::text::utf8_drop_invalid(*length) + "'");
        }
        announced_ = *value;
        total_ = *value;
    } else {
        total_ = fallback_total_;
    }
    file_.emplace(target_);
    buffer_.reserve(kPieceSize);
}

bool DownloadSink::on_data(std::string_view data) {
    while (!data.empty()) {
        // For example, a buffer 10 bytes short of kPieceSize takes 10 bytes of a 25-byte chunk and
        // writes the piece; the other 15 bytes start the next one.
        std::size_t take = std::min(kPieceSize - buffer_.size(), data.size());
        buffer_.append(data.substr(0, take));
        data.remove_prefix(take);
        if (buffer_.size() == kPieceSize) write_piece();
    }
    return true;
}

void DownloadSink::write_piece() {
    file_->write(buffer_);
    received_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    if (on_piece_) on_piece_(received_, total_);
}

void DownloadSink::finish() {
    // No open file means on_headers never ran.
    if (!file_) throw std::runtime_error("yanıt alınamadı");
    if (!buffer_.empty()) write_piece();
    if (announced_ && received_ < *announced_) {
        // The file is dropped without commit before the error is raised.
        file_.reset();
        throw std::runtime_error("IncompleteRead(" + common::text::decimal(received_) + " bytes read, " +
                                 common::text::decimal(*announced_ - received_) + " more expected)");
    }
    file_->commit();
}

}  // namespace skygate::drive
