/*
 * Gathers the photos and videos of a drive folder through a lister function, at the root also from
 * chosen sub-folders, and sorts them newest first. wanted() decides media kind and filter.
 * is_common_media_dir() and the count of 24 decide which root sub-folders are listed.
 * list_media_items plugs list_folder in and turns a stop into a cancellation.
 */
#include "skygate/drive/media_listing.h"

#include <algorithm>
#include <array>

#include "common/stop.h"
#include "common/text/unicode.h"

namespace skygate::drive {

namespace {

constexpr std::string_view kPhoto = "Fotoğraf";
constexpr std::string_view kVideo = "Video";
// Up to this many media gathered, every root sub-folder is searched whatever its name.
constexpr std::size_t kFewMedia = 24;

constexpr std::array<std::string_view, 8> kCommonMediaDirs = {
    "pictures", "resimler", "photos", "fotoğraflar", "camera roll", "kamera rulosu", "videos", "videolar"};

// An item of any other category, documents included, is dropped before the filter is looked at.
bool wanted(const CloudItem& item, const std::string& media_filter) {
    const bool photo = item.category == kPhoto;
    const bool video = item.category == kVideo;
    if (!photo && !video) return false;
    if (media_filter == "photo") return photo;
    if (media_filter == "video") return video;
    return true;
}

}  // namespace

bool is_common_media_dir(std::string_view folder_name) {
    const std::string lowered = common::text::lower(folder_name);
    return std::find(kCommonMediaDirs.begin(), kCommonMediaDirs.end(), lowered) != kCommonMediaDirs.end();
}

FolderListing gather_media_items(const FolderLister& list, const std::string& media_filter, const std::string& folder_path) {
    FolderListing top = list(folder_path);
    // A failed root listing is returned as it is, with its message untouched.
    if (!top) return top;

    std::vector<CloudItem> out;
    std::vector<CloudItem> subfolders;
    for (auto& item : *top) {
        if (item.is_folder) {
            // Items are moved out of the root listing, which is not read again.
            subfolders.push_back(std::move(item));
        } else if (wanted(item, media_filter)) {
            out.push_back(std::move(item));
        }
    }

    if (folder_path == "/") {
        for (const auto& folder : subfolders) {
            // The count includes media from earlier sub-folders, so sub-folder order matters. Once
            // 25 are gathered, later non-common folders are skipped while common ones are still
            // listed.
            if (!is_common_media_dir(folder.name) && out.size() > kFewMedia) continue;
            FolderListing sub = list(folder.path);
            if (!sub) continue;
            for (auto& item : *sub) {
                if (!item.is_folder && wanted(item, media_filter)) out.push_back(std::move(item));
            }
        }
    }

    // Newest first; a stable sort with a reversed comparison keeps equal times in gathering order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CloudItem& a, const CloudItem& b) { return a.modified_ts > b.modified_ts; });
    return out;
}

FolderListing list_media_items(Engine& engine, const std::string& media_filter, const std::string& folder_path,
                               std::stop_token stop) {
    FolderListing gathered = gather_media_items(
        [&](const std::string& path) { return list_folder(engine, path, stop); }, media_filter, folder_path);
    // A stopped sub-folder listing is skipped like a failed one: the gathering is not whole.
    if (stop.stop_requested()) return common::fail(common::cancelled_error());
    return gathered;
}

}  // namespace skygate::drive
