/*
 * Turns a Drive file-list reply into TargetEntry values, and builds the address that asks for that
 * reply. read_file_list checks the body is UTF-8 and JSON (either failure is Failed), then checks
 * the shape. It converts each element of "files" with entry_of and stops at the first bad element.
 * Shape errors are Malformed and carry a common prefix built by shape.
 */
#include "crosslink/bridge/gdrive/listing.h"

#include "common/json/parse.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "common/text/utf8_error.h"
#include "common/text/url.h"

namespace crosslink::gdrive {

namespace {

using Json = nlohmann::ordered_json;

// "2024-05-01T12:34:56.789Z" -> "2024-05-01 12:34": the drive's UTC time to the minute.
constexpr std::size_t kMinuteLength = 16;

// Every shape problem is Malformed with the same "Google Drive reply: " prefix.
common::Error shape(std::string message) {
    return common::Error::of(common::Error::Kind::Malformed, "Google Drive reply: " + std::move(message));
}

// A text member, or `fallback` when it is absent; nullopt when it is there but not text.
std::optional<std::string> text_member(const Json& object, const char* key, std::string fallback = {}) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An absent name, id or modifiedTime becomes empty, so "{}" yields the path "/". A present member
// that is not a string fails the whole element.
common::Result<TargetEntry> entry_of(const Json& file) {
    TargetEntry e;
    auto name = text_member(file, "name");
    auto id = text_member(file, "id");
    auto modified = text_member(file, "modifiedTime");
    if (!name || !id || !modified) return common::fail(shape("a name, id or modifiedTime that is not text"));
    e.name = std::move(*name);
    e.path = "/" + e.name;
    e.extra_id = std::move(*id);
    auto type = file.find("mimeType");
    // A mimeType that is missing or not a string silently means "not a folder".
    e.is_folder = type != file.end() && type->is_string() && type->get<std::string>() == kFolderType;

    // The drive sends the size as decimal text; folders and native documents have none.
    if (auto size = file.find("size"); size != file.end()) {
        std::optional<std::int64_t> value;
        if (size->is_string()) value = common::text::parse_int(size->get<std::string>());
        else if (size->is_number_integer()) value = size->get<std::int64_t>();
        if (!value) return common::fail(shape("a size that is not a whole number: " + size->dump()));
        e.size = *value;
    }
    // Cuts by code points, not bytes, then turns every 'T' in the kept part into a space. An empty
    // time stays empty.
    e.modified_str = std::string(common::text::first_code_points(*modified, kMinuteLength));
    for (char& c : e.modified_str)
        if (c == 'T') c = ' ';
    return e;
}

}  // namespace

// quote_path turns "trashed = false" into "trashed%20%3D%20false". No page token is ever sent, so
// only the first 100 files come back.
std::string list_address(std::string_view api_base) {
    return std::string(api_base) + "/drive/v3/files?q=" + common::url::quote_path("trashed = false") +
           "&pageSize=100&fields=files(id,name,mimeType,size,modifiedTime)";
}

// The UTF-8 check comes before parsing, so a non-UTF-8 body is Failed with the decoder's message.
// A reply with no "files" member is an empty listing, not an error.
common::Result<std::vector<TargetEntry>> read_file_list(std::string_view body) {
    if (auto bad = common::text::utf8_decode_error(body)) return common::failed(std::move(*bad));
    auto doc = common::json::parse(body);
    if (!doc) return common::failed(std::move(doc).error());
    if (!doc->is_object()) return common::fail(shape("not a JSON object"));

    std::vector<TargetEntry> out;
    auto files = doc->find("files");
    if (files == doc->end()) return out;
    if (!files->is_array()) return common::fail(shape("\"files\" is not an array"));
    for (const auto& file : *files) {
        if (!file.is_object()) return common::fail(shape("an element of \"files\" is not an object"));
        auto entry = entry_of(file);
        if (!entry) return common::fail(std::move(entry).error());
        out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace crosslink::gdrive
