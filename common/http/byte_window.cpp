/*
 * Cuts each body piece in two steps: first drop what start() set to skip, which may span several
 * pieces, then keep no more than the bytes still owed.
 */
#include "common/http/byte_window.h"

#include <algorithm>

namespace common::http {

std::string range_field(std::int64_t first, std::int64_t count) {
    // The range's end is inclusive, so first 5 and count 3 give "bytes=5-7".
    return "bytes=" + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::string_view ByteWindow::cut(std::string_view piece) noexcept {
    if (skip_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(skip_, static_cast<std::int64_t>(piece.size())));
        piece.remove_prefix(n);
        skip_ -= static_cast<std::int64_t>(n);
    }
    // Once left_ is 0, every later piece comes back empty.
    if (static_cast<std::int64_t>(piece.size()) > left_) piece = piece.substr(0, static_cast<std::size_t>(left_));
    left_ -= static_cast<std::int64_t>(piece.size());
    return piece;
}

}  // namespace common::http
