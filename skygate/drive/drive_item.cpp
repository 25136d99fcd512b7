#include "skygate/drive/drive_item.h"

#include "common/json/cursor.h"
#include "common/text/unicode.h"
#include "common/fs/file_categories.h"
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

int64_t whole(const Json* obj, const char* key) {
    const Json* m = member(obj, key);
    return m == nullptr ? 0 : common::json::whole_number(*m);
}

// The "url" of the thumbnail `size` of a set, "" when missing or empty.
std::string thumb_url(const Json* set, const char* size) { return text(object_member(set, size), "url"); }

DriveItemFields::Facet facet(const Json* it, const char* key) {
    const Json* f = object_member(it, key);
    if (f == nullptr || f->empty()) return {};
    return {true, whole(f, "width"), whole(f, "height")};
}

}  // namespace

CloudItem make_cloud_item(DriveItemFields&& f, std::string_view parent_path) {
    CloudItem out;
    fill_cloud_item(out, f, parent_path);
    return out;
}

void fill_cloud_item(CloudItem& out, DriveItemFields& f, std::string_view parent_path) {
    out.id.swap(f.id);
    out.name.swap(f.name);
    assign_child_path(out.path, parent_path, out.name);
    out.is_folder = f.folder;
    out.size = f.size;
    out.modified_str.clear();
    out.modified_ts = 0.0;
    const std::string& modified = f.file_modified.empty() ? f.modified : f.file_modified;
    if (!modified.empty()) {
        out.modified_str.assign(common::text::first_code_points(modified, 16));
        for (char& c : out.modified_str) {
            if (c == 'T') c = ' ';
        }
        out.modified_ts = modified_timestamp(modified);
    }
    out.category = common::fs::classify_file_category(out.name, out.is_folder);
    out.mime_type.swap(f.mime_type);
    out.download_url.swap(f.download_url);
    out.web_url.swap(f.web_url);
    out.thumb_small_url.swap(!f.thumb_medium.empty() ? f.thumb_medium : f.thumb_small);
    if (!f.thumb_large.empty()) {
        out.thumb_large_url.swap(f.thumb_large);
    } else {
        out.thumb_large_url.assign(out.thumb_small_url);
    }

    // Dimensions come from one facet only: the first that is a non-empty object.
    out.width = 0;
    out.height = 0;
    for (const DriveItemFields::Facet* facet : {&f.image, &f.video, &f.photo}) {
        if (facet->used) {
            out.width = facet->width;
            out.height = facet->height;
            break;
        }
    }
    out.duration_ms = f.duration;
    out.child_count = f.child_count;
}

CloudItem parse_drive_item(const Json& item, std::string_view parent_path) {
    const Json* it = item.is_object() ? &item : nullptr;
    DriveItemFields f;
    f.id = text(it, "id");
    f.name = text(it, "name");
    f.folder = member(it, "folder") != nullptr;
    f.child_count = whole(object_member(it, "folder"), "childCount");
    f.size = whole(it, "size");
    f.modified = text(it, "lastModifiedDateTime");
    f.file_modified = text(object_member(it, "fileSystemInfo"), "lastModifiedDateTime");
    f.mime_type = text(object_member(it, "file"), "mimeType");
    f.download_url = text(it, "@microsoft.graph.downloadUrl");
    f.web_url = text(it, "webUrl");
    const Json* thumbs = member(it, "thumbnails");
    if (thumbs != nullptr && thumbs->is_array() && !thumbs->empty()) {
        const Json* set = &(*thumbs)[0];
        f.thumb_small = thumb_url(set, "small");
        f.thumb_medium = thumb_url(set, "medium");
        f.thumb_large = thumb_url(set, "large");
    }
    f.image = facet(it, "image");
    f.video = facet(it, "video");
    f.photo = facet(it, "photo");
    f.duration = whole(object_member(it, "video"), "duration");
    return make_cloud_item(std::move(f), parent_path);
}

}  // namespace skygate::drive
