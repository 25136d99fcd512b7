/*
 * Picks an address for an item's thumbnail, names its cache file from a hash of the item id and
 * size flag, and fetches it into the thumbnail cache folder only when no usable file is already
 * there. thumbnail_address and thumbnail_file_name are pure helpers that feed
 * fetch_thumbnail_cached. That function checks the cache first, then streams the reply through a
 * download sink to the cache path.
 */
#include "skygate/drive/thumbnail_cache.h"

#include <cerrno>
#include <sys/stat.h>

#include "common/fs/download_sink.h"
#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "skygate/drive/content_fetch.h"
#include "skygate/drive/item_digest.h"

namespace skygate::drive {

namespace {

constexpr int64_t kPhotoFallbackLimit = 8388608;
// A cache file of 100 bytes or fewer counts as unusable and is fetched again.
constexpr int64_t kUsableAbove = 100;
// No thumbnail (nor the full photo taken in place of a small one) is larger than this.
constexpr int64_t kThumbnailLimit = 16 << 20;
constexpr double kThumbnailTimeout = 15.0;

}  // namespace

std::string thumbnail_file_name(const std::string& item_id, bool large) {
    // The "_L"/"_S" suffix gives the large and small thumbnails of one item different files.
    return short_sha1_hex(item_id + (large ? "_L" : "_S")) + ".jpg";
}

std::string thumbnail_address(const CloudItem& item, bool large) {
    std::string address = large ? item.thumb_large_url
                                : (!item.thumb_small_url.empty() ? item.thumb_small_url : item.thumb_large_url);
    // A photo gets its full download address only when it has neither thumbnail and is strictly
    // below the limit; any other category stays empty.
    if (address.empty() && item.category == "Fotoğraf" && item.size < kPhotoFallbackLimit) address = item.download_url;
    return address;
}

std::optional<std::string> fetch_thumbnail_cached(Engine& engine, const CloudItem& item, bool large,
                                                  std::stop_token stop) {
    std::string address = thumbnail_address(item, large);
    // No address means no request and no file in the cache folder.
    if (address.empty()) return std::nullopt;
    std::string path = common::fs::join(engine.folders().thumb_cache_dir, thumbnail_file_name(item.id, large));

    struct stat st{};
    // An existing file above kUsableAbove is returned without any request; a missing or tiny one
    // is fetched and replaced.
    if (common::fs::stat_if_exists(path, st) && st.st_size > kUsableAbove) return path;

    try {
        // Streamed to a temporary file beside the cache file, renamed into place when whole.
        common::fs::DownloadSink sink(path, 0, {});
        sink.limit(kThumbnailLimit);
        auto r = fetch_content(engine, address, kThumbnailTimeout, sink, std::move(stop));
        // Returning before finish() means the failed reply never becomes the cache file.
        if (!r) return std::nullopt;
        sink.finish();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return path;
}

}  // namespace skygate::drive
