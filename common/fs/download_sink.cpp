#include "common/fs/download_sink.h"

#include <algorithm>
#include <stdexcept>

#include "common/net/status_text.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"

namespace common::fs {

DownloadSink::DownloadSink(std::string target, int64_t fallback_total, PieceFn on_piece)
    : target_(std::move(target)), fallback_total_(fallback_total), on_piece_(std::move(on_piece)) {}

void DownloadSink::on_headers(long status, const std::vector<common::http::Header>& headers) {
    if (status < 200 || status > 299) throw std::runtime_error(common::net::http_status_error(status));
    const std::string* length = common::http::first_header(headers, "Content-Length");
    if (length != nullptr && !length->empty()) {
        auto value = common::text::parse_int(*length);
        if (!value) {
            throw std::runtime_error("invalid literal for int() with base 10: '" +
                                     common::text::utf8_drop_invalid(*length) + "'");
        }
        announced_ = *value;
        total_ = *value;
        if (limit_ && *value > *limit_) throw_too_large();
    } else {
        total_ = fallback_total_;
    }
    file_.emplace(target_);
    // A small file needs no more than its own size.
    buffer_.reserve(total_ > 0 ? static_cast<std::size_t>(std::min<int64_t>(total_, kPieceSize)) : kPieceSize);
}

void DownloadSink::throw_too_large() const {
    throw std::runtime_error("the reply is larger than the limit of " + common::text::decimal(*limit_) + " bytes");
}

bool DownloadSink::on_data(std::string_view data) {
    if (limit_ && received_ + static_cast<int64_t>(buffer_.size() + data.size()) > *limit_) throw_too_large();
    // Without an announced length, bytes beyond the item's known size stop the transfer at
    // once: such a body is not the item.
    if (!announced_ && fallback_total_ > 0) {
        const auto arrived = received_ + static_cast<int64_t>(buffer_.size() + data.size());
        if (arrived > fallback_total_) {
            throw std::runtime_error("more bytes than the item's size of " + common::text::decimal(fallback_total_));
        }
    }
    while (!data.empty()) {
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
    if (!file_) throw std::runtime_error("yanıt alınamadı");
    if (!buffer_.empty()) write_piece();
    // Without an announced length (chunked, or ended by closing the connection) the item's
    // known size is what a complete body holds.
    const int64_t expected = announced_ ? *announced_ : fallback_total_;
    if (received_ < expected) {
        file_.reset();
        throw std::runtime_error("IncompleteRead(" + common::text::decimal(received_) + " bytes read, " +
                                 common::text::decimal(expected - received_) + " more expected)");
    }
    file_->commit();
}

}  // namespace common::fs
