#include "crosslink/bridge/webdav/multistatus.h"

#include <charconv>

#include "common/fs/paths.h"
#include "common/text/unicode.h"
#include "common/text/url.h"
#include "common/xml/document.h"

namespace crosslink::webdav {

namespace {

constexpr std::string_view kDav = "DAV:";
// An RFC 1123 date up to and including its minutes: "Tue, 05 Mar 2024 14:07".
constexpr std::size_t kDateLength = 22;

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string href_name(std::string_view href) {
    std::string decoded = common::url::unquote(href);
    while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
    return common::fs::name_of(decoded);
}

common::Result<std::vector<TargetEntry>> read_multistatus(std::string_view body, const std::string& folder) {
    auto doc = common::xml::Document::parse(body);
    if (!doc) return common::fail(common::Error::of(common::Error::Kind::Malformed, std::move(doc).error().message));

    std::vector<TargetEntry> out;
    const auto responses = doc->root().children(kDav, "response");
    for (std::size_t i = 1; i < responses.size(); ++i) {
        const auto& response = responses[i];
        const auto href = response.child(kDav, "href");
        TargetEntry entry;
        entry.name = href_name(href ? href->text() : std::string());
        if (entry.name.empty()) continue;
        entry.path = (folder == "/" ? std::string() : folder) + "/" + entry.name;

        if (const auto prop = response.descendant(kDav, "prop")) {
            const auto type = prop->child(kDav, "resourcetype");
            entry.is_folder = type && type->child(kDav, "collection");
            if (const auto length = prop->child(kDav, "getcontentlength")) {
                const std::string text = length->text();
                if (all_digits(text)) {
                    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), entry.size);
                    if (ec != std::errc())
                        return common::fail(
                            common::Error::of(common::Error::Kind::Malformed, "getcontentlength out of range: " + text));
                }
            }
            if (const auto modified = prop->child(kDav, "getlastmodified")) {
                const std::string text = modified->text();  // libxml2 hands out valid UTF-8
                entry.modified_str = std::string(common::text::first_code_points(text, kDateLength));
            }
        }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace crosslink::webdav
