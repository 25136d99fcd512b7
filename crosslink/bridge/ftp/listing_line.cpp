/*
 * Parses one Unix-style long listing line into a TargetEntry. The line splits into nine
 * blank-separated fields: the first gives the kind, the fifth the size, the sixth to eighth the
 * date text, and the ninth the name. Lines with fewer fields, and the . and .. entries, give no
 * entry.
 */
#include "crosslink/bridge/ftp/listing_line.h"

#include <array>
#include <charconv>
#include <string>

namespace crosslink::listing {

namespace {

constexpr std::size_t kFields = 9;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// Eight single words and the rest of the line; false when there are fewer than nine fields.
bool split_fields(std::string_view line, std::array<std::string_view, kFields>& fields) {
    std::size_t i = skip_blanks(line, 0);
    for (std::size_t f = 0; f + 1 < kFields; ++f) {
        if (i == line.size()) return false;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        fields[f] = line.substr(start, i - start);
        i = skip_blanks(line, i);
    }
    if (i == line.size()) return false;
    fields[kFields - 1] = line.substr(i);
    return true;
}

// Any non-digit, including a sign, gives 0; a value too large for int64 fails from_chars and also
// gives 0.
std::int64_t size_of(std::string_view field) {
    if (field.empty()) return 0;
    for (char c : field)
        if (c < '0' || c > '9') return 0;
    std::int64_t size = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), size);
    return ec == std::errc() && end == field.data() + field.size() ? size : 0;
}

std::string path_in(std::string_view folder, std::string_view name) {
    // Avoids "//name" for the root. For "/docs/" the trailing slash is dropped, giving
    // "/docs/name".
    if (folder == "/") return "/" + std::string(name);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

}  // namespace

std::optional<TargetEntry> parse_line(std::string_view line, std::string_view folder) {
    std::array<std::string_view, kFields> f;
    if (!split_fields(line, f)) return std::nullopt;
    std::string_view name = f[8];
    if (f[0].starts_with('l')) {
        // "name -> target": the entry is the link itself, under its own name.
        if (const std::size_t arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (name == "." || name == "..") return std::nullopt;

    TargetEntry entry;
    entry.name = std::string(name);
    entry.path = path_in(folder, name);
    entry.is_folder = f[0].starts_with('d');
    entry.size = size_of(f[4]);
    // The three date fields joined as they came, e.g. "Jan 5 12:30"; no date is parsed.
    entry.modified_str = std::string(f[5]) + ' ' + std::string(f[6]) + ' ' + std::string(f[7]);
    return entry;
}

}  // namespace crosslink::listing
