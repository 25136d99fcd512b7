#include "skygate/drive/entry_page.h"

#include <charconv>

#include "common/json/cursor.h"
#include "common/text/ascii.h"

namespace skygate::drive {

namespace {

using common::json::Cursor;
using common::json::LeftToDecoder;

// The texts of one driveItem the entry is made from, their memory kept from item to item.
struct EntryTexts {
    std::string modified, created, file_modified, file_created;
    void clear() {
        modified.clear();
        created.clear();
        file_modified.clear();
        file_created.clear();
    }
};

class Reader {
public:
    Reader(std::string_view text, std::vector<ItemEntry> reuse) : text_(text), c_(text), reuse_(std::move(reuse)) {}

    EntryPage page() {
        EntryPage out;
        out.entries = std::move(reuse_);
        std::size_t count = 0;
        c_.space();
        c_.open('{', 0);
        if (!c_.take('}')) {
            while (true) {
                const std::string_view key = c_.key();
                if (key == "value") {
                    count = 0;
                    if (c_.peek() == '[') {
                        count = entries(out.entries);
                    } else {
                        c_.skip(1);
                    }
                } else if (key == "@odata.nextLink") {
                    std::string link;
                    c_.text_or_empty(link, 1);
                    out.next_link = std::move(link);
                } else {
                    c_.skip(1);
                }
                if (c_.end_of('}')) break;
            }
        }
        c_.finish();
        out.entries.resize(count);
        if (out.next_link && out.next_link->empty()) out.next_link.reset();
        return out;
    }

private:
    // The size as the decoded value gives it to an entry: an integer within 64 bits (one
    // beyond INT64_MAX wrapped, as the conversion of the decoded value wraps it), 0 for any
    // other value, integers beyond 64 bits included (the decoder makes them floating point).
    int64_t size(int depth) {
        const std::size_t start = c_.pos();
        const char c = c_.peek();
        c_.skip(depth);
        if (c != '-' && !common::text::is_digit(c)) return 0;
        const std::string_view number = text_.substr(start, c_.pos() - start);
        if (number.find_first_of(".eEI") != std::string_view::npos) return 0;  // floating point
        const char* first = number.data();
        const char* last = number.data() + number.size();
        if (c == '-') {
            int64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc()) return v;
        } else {
            uint64_t u = 0;
            if (std::from_chars(first, last, u).ec == std::errc()) return static_cast<int64_t>(u);
        }
        return 0;
    }

    void member(ItemEntry& e, std::string_view key, int d) {
        if (key == "id") {
            c_.text_or_empty(e.id, d);
        } else if (key == "name") {
            c_.text_or_empty(e.name, d);
        } else if (key == "size") {
            e.size = size(d);
        } else if (key == "lastModifiedDateTime") {
            c_.text_or_empty(t_.modified, d);
        } else if (key == "createdDateTime") {
            c_.text_or_empty(t_.created, d);
        } else if (key == "fileSystemInfo") {
            t_.file_modified.clear();
            t_.file_created.clear();
            c_.members(d, [&](std::string_view k, int dd) {
                if (k == "lastModifiedDateTime") {
                    c_.text_or_empty(t_.file_modified, dd);
                } else if (k == "createdDateTime") {
                    c_.text_or_empty(t_.file_created, dd);
                } else {
                    c_.skip(dd);
                }
            });
        } else if (key == "eTag") {
            c_.text_or_empty(e.etag, d);
        } else if (key == "file") {
            e.mime_type.clear();
            c_.members(d, [&](std::string_view k, int dd) {
                if (k == "mimeType") {
                    c_.text_or_empty(e.mime_type, dd);
                } else {
                    c_.skip(dd);
                }
            });
        } else if (key == "folder") {
            e.is_folder = true;
            c_.skip(d);
        } else if (key == "@microsoft.graph.downloadUrl") {
            c_.text_or_empty(e.download_url, d);
        } else {
            c_.skip(d);
        }
    }

    // The elements of "value" into `out`'s first places (reused, grown as needed); their count.
    std::size_t entries(std::vector<ItemEntry>& out) {
        c_.open('[', 1);
        if (c_.take(']')) return 0;
        std::size_t count = 0;
        while (true) {
            if (c_.peek() != '{') throw LeftToDecoder{};
            if (count == out.size()) out.emplace_back();
            ItemEntry& e = out[count++];
            reset(e);
            t_.clear();
            c_.members(2, [&](std::string_view key, int d) { member(e, key, d); });
            e.modified = entry_seconds(t_.file_modified, t_.modified);
            e.created = entry_seconds(t_.file_created, t_.created);
            if (c_.end_of(']')) return count;
        }
    }

    // The entry of no member, its texts' memory kept.
    static void reset(ItemEntry& e) {
        for (std::string* t : {&e.id, &e.name, &e.etag, &e.mime_type, &e.download_url}) t->clear();
        e.is_folder = false;
        e.size = 0;
        e.modified = 0;
        e.created = 0;
    }

    std::string_view text_;
    Cursor c_;
    std::vector<ItemEntry> reuse_;
    EntryTexts t_;
};

}  // namespace

std::optional<EntryPage> read_entry_page(std::string_view text, std::vector<ItemEntry> reuse) {
    try {
        return Reader(text, std::move(reuse)).page();
    } catch (const LeftToDecoder&) {
        return std::nullopt;
    }
}

}  // namespace skygate::drive
