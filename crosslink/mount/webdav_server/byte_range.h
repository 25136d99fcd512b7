#pragma once
// The Range field of a GET, as far as the server answers it: one byte range.
#include <cstdint>
#include <string_view>

namespace crosslink::mount {

struct ByteRange {
    enum class Kind {
        kWhole,          // no range, several ranges, or one the server does not read: 200
        kPart,           // 206 with bytes first .. first + count - 1
        kUnsatisfiable,  // 416: the range starts at or after the end
    };
    Kind kind = Kind::kWhole;
    std::int64_t first = 0;
    std::int64_t count = 0;
};

// "bytes=a-b", "bytes=a-" or "bytes=-n" of a body of `size` bytes.
ByteRange byte_range(std::string_view header, std::int64_t size);

}  // namespace crosslink::mount
