#include "crosslink/mount/webdav_server/index_page.h"

#include "common/text/html.h"

namespace crosslink::mount {

namespace {

// &, <, > and the double quote as references; nothing else.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : common::text::html_escape(text, false)) {
        if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

std::string index_page(const std::vector<DriveItem>& items, std::uint16_t port) {
    std::string rows;
    for (const DriveItem& it : items) {
        rows += "<li>";
        rows += it.is_folder ? "\xF0\x9F\x93\x81" : "\xF0\x9F\x93\x84";
        rows += " <b>" + escape(it.name) + "</b> (" + escape(it.size_human) + ")</li>";
    }
    const std::string indent(20, ' ');
    std::string html;
    html += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Skorvin Duzar WebDAV S\xC3\xBCr\xC3\xBC" "c\xC3\xBCs\xC3\xBC</title></head>\n";
    html += indent + "<body style=\"background:#14161B;color:#E5E7EB;font-family:sans-serif;padding:30px;\">\n";
    html += indent + "<h2 style=\"color:#99D5C9;font-weight:400;\">\xE2\x98\x81\xEF\xB8\x8F Skorvin Duzar \xE2\x80\x94 Yerel WebDAV Sanal Disk Sunucusu Aktif</h2>\n";
    html += indent + "<p style=\"color:#9CC5E3;\">Linux Dosya Y\xC3\xB6neticisi (Nautilus / Dolphin) adres \xC3\xA7ubu\xC4\x9Funa <code>dav://127.0.0.1:" +
            std::to_string(port) + "/</code> yazarak do\xC4\x9Frudan a\xC4\x9F diski olarak ba\xC4\x9Flayabilirsiniz.</p>\n";
    html += indent + "<ul>" + rows + "</ul></body></html>";
    return html;
}

}  // namespace crosslink::mount
