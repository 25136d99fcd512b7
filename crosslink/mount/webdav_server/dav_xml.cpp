#include "crosslink/mount/webdav_server/dav_xml.h"

#include "common/text/html.h"
#include "common/text/url.h"

namespace crosslink::mount {

std::string xml_text(std::string_view text) { return common::text::html_escape(text, false); }

std::string prop_element(const DriveItem& item, std::string_view href_path) {
    std::string href = common::url::quote_path(href_path);
    if (item.is_folder && (href.empty() || href.back() != '/')) href += '/';
    const std::string disp = item.name.empty() ? std::string("Skorvin_OneDrive") : xml_text(item.name);
    std::string out;
    out += "  <D:response>\n";
    out += "    <D:href>" + href + "</D:href>\n";
    out += "    <D:propstat>\n";
    out += "      <D:prop>\n";
    out += "        <D:displayname>" + disp + "</D:displayname>\n";
    out += std::string("        <D:resourcetype>") + (item.is_folder ? "<D:collection/>" : "") + "</D:resourcetype>\n";
    out += "        <D:getcontentlength>" + std::to_string(item.size) + "</D:getcontentlength>\n";
    out += "      </D:prop>\n";
    out += "      <D:status>HTTP/1.1 200 OK</D:status>\n";
    out += "    </D:propstat>\n";
    out += "  </D:response>";
    return out;
}

std::string multistatus(const std::vector<std::string>& elements) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    for (const std::string& e : elements) out += "\n" + e;
    out += "\n</D:multistatus>";
    return out;
}

}  // namespace crosslink::mount
