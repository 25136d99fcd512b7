#include "crosslink/mount/folder/bookmark.h"

#include <stdexcept>

#include "common/fs/files.h"
#include "common/fs/paths.h"
#include "common/text/url.h"
#include "common/text/utf8_error.h"

namespace crosslink::mount {

std::string bookmarks_file(const std::string& home) {
    return common::fs::join(common::fs::join(common::fs::join(home, ".config"), "gtk-3.0"), "bookmarks");
}

std::string file_uri(std::string_view path) {
    std::string shown = common::fs::display(path);
    if (shown.empty() || shown.front() != '/')
        throw std::invalid_argument("relative path can't be expressed as a file URI");
    return "file://" + common::url::quote_path(shown);
}

bool has_bookmark(std::string_view content, std::string_view uri) {
    std::size_t pos = 0;
    while (pos <= content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        if (line.substr(0, line.find(' ')) == uri) return true;
        if (end == content.size()) break;
        pos = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
    }
    return false;
}

void add_bookmark(const std::string& path, const std::string& uri) {
    std::string existing;
    if (common::fs::exists(path)) existing = common::fs::read_file(path);
    if (auto bad = common::text::utf8_decode_error(existing)) throw std::runtime_error(*bad);
    if (has_bookmark(existing, uri)) return;

    std::string text;
    // Read as text, a last line ended by "\r" alone counts as ended too.
    if (!existing.empty() && existing.back() != '\n' && existing.back() != '\r') text = "\n";
    text += uri + " " + std::string(kBookmarkLabel) + "\n";

    common::fs::append_file(path, text);
}

}  // namespace crosslink::mount
