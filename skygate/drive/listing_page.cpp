/*
 * Reads one page of a folder listing straight from its JSON text with a streaming Cursor, turning
 * each element of "value" into a CloudItem and keeping the "@odata.nextLink" address. Reader walks
 * the top-level object and hands each item's members to member, which fills one reused
 * DriveItemFields. fill_cloud_item then writes those fields into the next slot of a
 * caller-supplied vector whose items are refilled in place. A LeftToDecoder thrown anywhere in the
 * read turns the whole result into nullopt. next_link_hint guesses the next address without
 * reading the items.
 */
#include "skygate/drive/listing_page.h"

#include "common/json/cursor.h"
#include "skygate/drive/drive_item.h"

namespace skygate::drive {

namespace {

using common::json::Cursor;
using common::json::LeftToDecoder;

constexpr std::string_view kNextLink = "@odata.nextLink";

class Reader {
public:
    // reuse is an earlier vector of items. Its slots are refilled in place, and any surplus is cut
    // off once the item count is known.
    Reader(std::string_view text, std::string_view parent, std::vector<CloudItem> reuse)
        : c_(text), parent_(parent), reuse_(std::move(reuse)) {}

    ListingPage page() {
        ListingPage out;
        out.items = std::move(reuse_);
        c_.space();
        c_.open('{', 0);
        if (!c_.take('}')) {
            while (true) {
                const std::string_view key = c_.key();
                if (key == "value") {
                    std::size_t count = 0;
                    if (c_.peek() == '[') {
                        count = items(out.items);
                    } else {
                        c_.skip(1);
                    }
                    // A non-array "value" is skipped and leaves zero items. resize then drops
                    // every reused item past the count read, so a shorter page keeps no stale
                    // items. A second "value" member refills from the first slot and replaces the
                    // earlier one.
                    out.items.resize(count);
                } else if (key == kNextLink) {
                    std::string link;
                    if (c_.text(link, 1)) {
                        out.next_link = std::move(link);
                    } else {
                        // When the member is not read as text, any address taken from an earlier
                        // nextLink member is dropped.
                        out.next_link.reset();
                    }
                } else {
                    c_.skip(1);
                }
                if (c_.end_of('}')) break;
            }
        }
        // Without any "value" member, the items moved in from reuse would stay in the page, so
        // they are cleared; such a page is empty.
        if (!seen_value_) out.items.clear();
        c_.finish();
        return out;
    }

private:
    // A thumbnail of the first set: the "url" member of an object.
    void thumbnail(std::string& url, int depth) {
        // Cleared first, so a repeated size key whose object has no url does not keep an earlier
        // address.
        url.clear();
        c_.members(depth, [&](std::string_view key, int d) {
            if (key == "url") {
                c_.text_or_empty(url, d);
            } else {
                c_.skip(d);
            }
        });
    }

    // The thumbnail sets: the listing reads the URLs of the first set only.
    void thumbnails(DriveItemFields& f, int depth) {
        // All three addresses are cleared before reading, so a non-array or empty thumbnails
        // member leaves them empty. Only the first element's members are read, at depth + 1.
        f.thumb_small.clear();
        f.thumb_medium.clear();
        f.thumb_large.clear();
        if (c_.peek() != '[') {
            c_.skip(depth);
            return;
        }
        c_.open('[', depth);
        if (c_.take(']')) return;
        c_.members(depth + 1, [&](std::string_view key, int d) {
            if (key == "small") {
                thumbnail(f.thumb_small, d);
            } else if (key == "medium") {
                thumbnail(f.thumb_medium, d);
            } else if (key == "large") {
                thumbnail(f.thumb_large, d);
            } else {
                c_.skip(d);
            }
        });
        while (!c_.end_of(']')) c_.skip(depth + 1);
    }

    // "image", "video", "photo": used when a non-empty object; "video" also gives the duration.
    void facet(DriveItemFields::Facet& facet, int64_t* duration, int depth) {
        facet = {};
        if (duration != nullptr) *duration = 0;
        c_.members(depth, [&](std::string_view key, int d) {
            // used turns true on the first member of any name, so only an empty object leaves the
            // facet unused. For "video", the duration goes into the item's duration field, which
            // is reset to 0 first.
            facet.used = true;
            if (key == "width") {
                facet.width = c_.whole(d);
            } else if (key == "height") {
                facet.height = c_.whole(d);
            } else if (duration != nullptr && key == "duration") {
                *duration = c_.whole(d);
            } else {
                c_.skip(d);
            }
        });
    }

    void member(DriveItemFields& f, std::string_view key, int d) {
        if (key == "id") {
            c_.text_or_empty(f.id, d);
        } else if (key == "name") {
            c_.text_or_empty(f.name, d);
        } else if (key == "size") {
            f.size = c_.whole(d);
        } else if (key == "lastModifiedDateTime") {
            c_.text_or_empty(f.modified, d);
        } else if (key == "fileSystemInfo") {
            // Cleared before the object is read, so a fileSystemInfo without lastModifiedDateTime
            // leaves file_modified empty.
            f.file_modified.clear();
            c_.members(d, [&](std::string_view k, int dd) {
                if (k == "lastModifiedDateTime") {
                    c_.text_or_empty(f.file_modified, dd);
                } else {
                    c_.skip(dd);
                }
            });
        } else if (key == "webUrl") {
            c_.text_or_empty(f.web_url, d);
        } else if (key == "@microsoft.graph.downloadUrl") {
            c_.text_or_empty(f.download_url, d);
        } else if (key == "file") {
            f.mime_type.clear();
            c_.members(d, [&](std::string_view k, int dd) {
                if (k == "mimeType") {
                    c_.text_or_empty(f.mime_type, dd);
                } else {
                    c_.skip(dd);
                }
            });
        } else if (key == "folder") {
            // The folder member marks the item as a folder even when its object has no childCount;
            // the count then stays 0.
            f.folder = true;
            f.child_count = 0;
            c_.members(d, [&](std::string_view k, int dd) {
                if (k == "childCount") {
                    f.child_count = c_.whole(dd);
                } else {
                    c_.skip(dd);
                }
            });
        } else if (key == "thumbnails") {
            thumbnails(f, d);
        } else if (key == "image") {
            facet(f.image, nullptr, d);
        } else if (key == "video") {
            facet(f.video, &f.duration, d);
        } else if (key == "photo") {
            facet(f.photo, nullptr, d);
        } else {
            c_.skip(d);
        }
    }

    // The items of "value" into `out`'s first places (reused, grown as needed); their count.
    std::size_t items(std::vector<CloudItem>& out) {
        // Set before the elements are read, so an empty array also counts as a "value" member and
        // keeps page from clearing the items.
        seen_value_ = true;
        c_.open('[', 1);
        if (c_.take(']')) return 0;
        std::size_t count = 0;
        while (true) {
            // An element that is not an object throws LeftToDecoder, and the whole page then reads
            // as nullopt.
            if (c_.peek() != '{') throw LeftToDecoder{};
            reset(f_);
            c_.members(2, [&](std::string_view key, int d) { member(f_, key, d); });
            // out grows only once every reused slot is taken. For example, 3 reused items and 5
            // elements give two emplace_back calls, and slots 0 to 4 are filled in order.
            if (count == out.size()) out.emplace_back();
            fill_cloud_item(out[count++], f_, parent_);
            if (c_.end_of(']')) return count;
        }
    }

    // The fields of no member, their texts' memory kept for the next item.
    static void reset(DriveItemFields& f) {
        // clear keeps each string's capacity, so the next item's texts reuse that memory.
        for (std::string* t : {&f.id, &f.name, &f.modified, &f.file_modified, &f.download_url, &f.web_url, &f.mime_type,
                               &f.thumb_small, &f.thumb_medium, &f.thumb_large}) {
            t->clear();
        }
        f.folder = false;
        f.child_count = 0;
        f.size = 0;
        f.image = {};
        f.video = {};
        f.photo = {};
        f.duration = 0;
    }

    Cursor c_;
    std::string_view parent_;
    std::vector<CloudItem> reuse_;
    DriveItemFields f_;
    bool seen_value_ = false;  // a "value" member was met (a later one replaces an earlier one)
};

// These are the four characters JSON counts as white space.
bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of a string member `"name": "..."` ending just before `end` (white space allowed
// around the colon), when its value has no quote or backslash and a comma or the opening
// brace comes before it.
std::optional<std::string> member_ending_at(std::string_view text, std::size_t end, std::string_view name) {
    // Walks backward from end. For {"a":1, "next" : "p"} with end just past the last quote, close
    // is that quote, open is the quote before it, and the value is p. White space is skipped back
    // to the colon, then to "next", then to the comma, so p is returned.
    if (end < 2 || text[end - 1] != '"') return std::nullopt;
    const std::size_t close = end - 1;
    const std::size_t open = text.rfind('"', close - 1);
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(open + 1, close - open - 1);
    // Because open is the nearest quote before close, the value cannot hold a quote. A backslash
    // would need unescaping, so it rejects the match too.
    if (value.find('\\') != std::string_view::npos) return std::nullopt;
    std::size_t i = open;
    while (i > 0 && json_space(text[i - 1])) --i;
    // Each step needs its expected character after skipping white space. Anything else, or
    // reaching the start of the text, means no match.
    if (i == 0 || text[i - 1] != ':') return std::nullopt;
    --i;
    while (i > 0 && json_space(text[i - 1])) --i;
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (i < quoted.size() || text.substr(i - quoted.size(), quoted.size()) != quoted) return std::nullopt;
    i -= quoted.size();
    while (i > 0 && json_space(text[i - 1])) --i;
    // The name must follow a comma or the opening brace, where a member key stands.
    if (i == 0 || (text[i - 1] != ',' && text[i - 1] != '{')) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<ListingPage> read_listing_page(std::string_view text, std::string_view parent_path,
                                             std::vector<CloudItem> reuse) {
    // Only LeftToDecoder is caught here; any other exception leaves this function.
    try {
        return Reader(text, parent_path, std::move(reuse)).page();
    } catch (const LeftToDecoder&) {
        return std::nullopt;
    }
}

// The result is a guess and may be empty: the nextLink found by the two quick scans below, without
// reading the items.
std::optional<std::string> next_link_hint(std::string_view text) {
    // The last member first: where a page puts the address after its items.
    std::size_t end = text.size();
    while (end > 0 && json_space(text[end - 1])) --end;
    // The closing brace and the white space around it are passed over, then the last member is
    // tried. A last member that is not a plain string value falls through to the forward scan.
    if (end > 0 && text[end - 1] == '}') {
        --end;
        while (end > 0 && json_space(text[end - 1])) --end;
        if (auto link = member_ending_at(text, end, kNextLink)) return link;
    }
    // Then the members before "value", which hold little.
    std::optional<std::string> link;
    try {
        Cursor c(text);
        c.space();
        c.open('{', 0);
        // The forward scan stops at "value" or at the closing brace, so a nextLink placed after
        // "value", other than as the last member, is not found here. When several nextLink members
        // come before "value", the latest one read as text wins.
        while (c.peek() == '"') {
            const std::string_view key = c.key();
            if (key == "value") break;
            std::string found;
            if (key == kNextLink && c.text(found, 1)) {
                link = std::move(found);
            } else {
                c.skip(1);
            }
            if (c.end_of('}')) break;
        }
    } catch (const LeftToDecoder&) {
        // A guess all the same.
    }
    // An error met after a nextLink was read still returns that link, because the exception is
    // swallowed above.
    return link;
}

}  // namespace skygate::drive
