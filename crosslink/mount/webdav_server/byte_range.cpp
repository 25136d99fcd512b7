#include "crosslink/mount/webdav_server/byte_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace crosslink::mount {

namespace {

std::optional<std::int64_t> number(std::string_view s) {
    std::int64_t n = 0;
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

ByteRange byte_range(std::string_view header, std::int64_t size) {
    header = trimmed(header);
    if (!header.starts_with("bytes=")) return {};
    const std::string_view spec = trimmed(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return {};
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view a = trimmed(spec.substr(0, dash)), b = trimmed(spec.substr(dash + 1));
    if (a.empty()) {
        const auto suffix = number(b);
        if (!suffix) return {};
        const std::int64_t count = std::min(*suffix, size);
        if (count == 0) return {ByteRange::Kind::kUnsatisfiable};
        return {ByteRange::Kind::kPart, size - count, count};
    }
    const auto first = number(a);
    if (!first) return {};
    std::int64_t last = size - 1;
    if (!b.empty()) {
        const auto l = number(b);
        if (!l || *l < *first) return {};
        last = std::min(*l, size - 1);
    }
    if (*first >= size) return {ByteRange::Kind::kUnsatisfiable};
    return {ByteRange::Kind::kPart, *first, last - *first + 1};
}

}  // namespace crosslink::mount
