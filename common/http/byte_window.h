#pragma once
// The part of a file that a GET with one byte range asked for, cut from what the server
// sends: a server that honours the Range field answers 206 with that part only, one that
// ignores it answers 200 with the whole file, whose bytes before the part are skipped and
// whose bytes after it are dropped.
#include <cstdint>
#include <string>
#include <string_view>

namespace common::http {

// The Range field's value for `count` bytes from `first`: "bytes=first-last".
std::string range_field(std::int64_t first, std::int64_t count);

class ByteWindow {
public:
    // `count` bytes from `first`; `ranged`: whether the request carried range_field().
    ByteWindow(std::int64_t first, std::int64_t count, bool ranged) noexcept
        : first_(first), left_(count), ranged_(ranged) {}

    // Once, with the status of the reply (200 or 206), before any of its body.
    void start(long status) noexcept { skip_ = ranged_ && status == 200 ? first_ : 0; }

    // The slice of the next piece of the body that lies inside the window (often empty).
    std::string_view cut(std::string_view piece) noexcept;

    // Bytes of the window still to come; 0 once it is whole.
    std::int64_t left() const noexcept { return left_; }

private:
    std::int64_t first_;
    std::int64_t left_;
    bool ranged_;
    std::int64_t skip_ = 0;
};

}  // namespace common::http
