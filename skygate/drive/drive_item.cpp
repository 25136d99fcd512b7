#include "skygate/drive/drive_item.h"

#include <cmath>

#include "common/text/unicode.h"
#include "skygate/account/functions.h"
#include "skygate/drive/iso_datetime.h"
#include "skygate/drive/remote_path.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

// The member `key` of `obj`, or null when `obj` is not an object or has no such member.
const Json* member(const Json* obj, const char* key) {
    if (obj == nullptr || !obj->is_object()) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
}

const Json* object_member(const Json* obj, const char* key) {
    const Json* m = member(obj, key);
    return m != nullptr && m->is_object() ? m : nullptr;
}

std::string text(const Json* obj, const char* key) {
    const Json* m = member(obj, key);
    return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// A JSON number as a whole number, any fraction dropped; 0 for other types, NaN, infinities
// and values beyond 64 bits.
int64_t whole(const Json* obj, const char* key) {
    const Json* m = member(obj, key);
    if (m == nullptr) return 0;
    if (m->is_number_unsigned()) {
        auto u = m->get<uint64_t>();
        return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
    }
    if (m->is_number_integer()) return m->get<int64_t>();
    if (m->is_number_float()) {
        double d = std::trunc(m->get<double>());
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

// The "url" of the thumbnail `size` of a set, "" when missing or empty.
std::string thumb_url(const Json* set, const char* size) { return text(object_member(set, size), "url"); }

}  // namespace

CloudItem parse_drive_item(const Json& item, std::string_view parent_path) {
    const Json* it = item.is_object() ? &item : nullptr;
    CloudItem out;
    out.id = text(it, "id");
    out.name = text(it, "name");
    out.path = child_path(parent_path, out.name);
    out.is_folder = member(it, "folder") != nullptr;
    out.size = whole(it, "size");

    const std::string modified = text(it, "lastModifiedDateTime");
    if (!modified.empty()) {
        std::string shown(common::text::first_code_points(modified, 16));
        for (char& c : shown) {
            if (c == 'T') c = ' ';
        }
        out.modified_str = std::move(shown);
        out.modified_ts = modified_timestamp(modified);
    }

    out.category = classify_file_category(out.name, out.is_folder);
    out.mime_type = text(object_member(it, "file"), "mimeType");
    out.download_url = text(it, "@microsoft.graph.downloadUrl");
    out.web_url = text(it, "webUrl");

    const Json* thumbs = member(it, "thumbnails");
    if (thumbs != nullptr && thumbs->is_array() && !thumbs->empty()) {
        const Json* set = &(*thumbs)[0];
        out.thumb_small_url = thumb_url(set, "medium");
        if (out.thumb_small_url.empty()) out.thumb_small_url = thumb_url(set, "small");
        out.thumb_large_url = thumb_url(set, "large");
        if (out.thumb_large_url.empty()) out.thumb_large_url = out.thumb_small_url;
    }

    // Dimensions come from one facet only: the first that is a non-empty object.
    const Json* facet = nullptr;
    for (const char* key : {"image", "video", "photo"}) {
        const Json* f = object_member(it, key);
        if (f != nullptr && !f->empty()) {
            facet = f;
            break;
        }
    }
    out.width = whole(facet, "width");
    out.height = whole(facet, "height");
    out.duration_ms = whole(object_member(it, "video"), "duration");
    out.child_count = whole(object_member(it, "folder"), "childCount");
    return out;
}

}  // namespace skygate::drive
