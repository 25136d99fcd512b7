#include "skygate/drive/entry_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/json/parse.h"
#include "common/testing/damaged_text.h"

using namespace skygate::drive;

namespace {

// The page as folder_entries reads a decoded reply; nullopt when the text does not decode.
std::optional<EntryPage> decoded(std::string_view text) {
    auto doc = common::json::parse(text);
    if (!doc) return std::nullopt;
    EntryPage page;
    if (doc->is_object()) {
        auto values = doc->find("value");
        if (values != doc->end() && values->is_array()) {
            for (const auto& v : *values) page.entries.push_back(entry_of(v));
        }
        auto next = doc->find("@odata.nextLink");
        if (next != doc->end() && next->is_string() && !next->get<std::string>().empty()) page.next_link = next->get<std::string>();
    }
    return page;
}

std::string fields(const ItemEntry& e) {
    std::string out;
    for (const std::string* s : {&e.id, &e.name, &e.etag, &e.mime_type, &e.download_url}) out += *s + "|";
    for (int64_t n : {e.size, e.modified, e.created}) out += std::to_string(n) + "|";
    return out + (e.is_folder ? "folder" : "file");
}

const std::string kFile = R"({"@odata.etag": "\"{A1},3\"", "id": "A!1", "name": "Tatil \u00c7ad\u0131r.JPG",
  "size": 1536, "eTag": "\"{A1},3\"", "createdDateTime": "2024-05-01T10:00:00Z",
  "lastModifiedDateTime": "2024-05-01T12:34:56.789Z", "@microsoft.graph.downloadUrl": "https://d/1?x=1&y=\/2",
  "fileSystemInfo": {"createdDateTime": "2020-01-02T03:04:05Z", "lastModifiedDateTime": "2021-01-02T03:04:05Z"},
  "file": {"mimeType": "image/jpeg", "hashes": {"sha1Hash": "AB"}}, "thumbnails": [{"small": {"url": "S"}}]})";
const std::string kFolder = R"({"id": "B!2", "name": "Belgeler", "size": 10, "folder": {"childCount": 12},
  "lastModifiedDateTime": "2024-05-01T12:34:56Z", "parentReference": {"path": "/drive/root:/Docs"}})";

std::string page_of(const std::string& items, const std::string& rest = "") {
    return R"({"@odata.context": "ctx", )" + rest + R"("value": [)" + items + "]}";
}

// The reader either leaves the text to the decoder or gives exactly what the decoder gives,
// also when it reads into the entries of an earlier page.
void expect_agrees(const std::string& text, bool must_read = false) {
    SCOPED_TRACE(text);
    auto fast = read_entry_page(text);
    if (must_read) {
        ASSERT_TRUE(fast.has_value());
    }
    if (!fast) return;
    auto full = decoded(text);
    ASSERT_TRUE(full.has_value()) << "read a text the decoder refuses";
    auto earlier = read_entry_page(page_of(kFile + ", " + kFolder + ", " + kFile + ", " + kFolder))->entries;
    auto reused = read_entry_page(text, std::move(earlier));
    ASSERT_TRUE(reused.has_value());
    for (const EntryPage* page : {&*fast, &*reused}) {
        EXPECT_EQ(page->next_link, full->next_link);
        ASSERT_EQ(page->entries.size(), full->entries.size());
        for (std::size_t i = 0; i < page->entries.size(); ++i)
            EXPECT_EQ(fields(page->entries[i]), fields(full->entries[i]));
    }
}

}  // namespace

TEST(EntryPage, ReadsWhatTheDecoderReads) {
    const char* items[] = {
        // members of every type where an entry expects another
        R"({"name": "a", "size": 1536.9, "folder": null, "file": "text", "eTag": 5, "id": null})",
        R"({"name": "b", "size": -7, "folder": [], "file": {"mimeType": null}})",
        R"({"name": "c", "size": 1e400, "fileSystemInfo": []})",
        R"({"name": "d", "size": 18446744073709551616})",
        R"({"name": "e", "size": 9223372036854775808})",
        R"({"name": "f", "size": -9223372036854775809})",
        R"({"name": "g", "size": "12", "size2": 1})",
        R"({"name": "h", "size": 2E3, "extra": [NaN, Infinity, -Infinity]})",
        R"({"name": "i", "size": -Infinity})",
        // the file's own times over the item's; an empty or non-text one falls back
        R"({"name": "t1", "lastModifiedDateTime": "2024-05-01T12:34:56Z", "createdDateTime": "bad",
            "fileSystemInfo": {"createdDateTime": "", "lastModifiedDateTime": 5}})",
        R"({"name": "t2", "fileSystemInfo": {"lastModifiedDateTime": "2020-01-02T03:04:05Z"},
            "fileSystemInfo": {"createdDateTime": "2019-01-02T03:04:05Z"}})",
        // a member given twice: the last value counts
        R"({"name": "first", "name": "second", "file": {"mimeType": "a/b"}, "file": []})",
        // escapes of every kind, a surrogate pair, text beyond ASCII written as it is
        R"({"name": "q\"b\\s\/\b\f\n\r\t \ud83d\ude00 \u00fc ü ğ 😀", "id": "\u0041"})",
        R"({})",
    };
    std::string all = kFile + ", " + kFolder;
    for (const char* item : items) {
        expect_agrees(page_of(item), true);
        all += std::string(", ") + item;
    }
    expect_agrees(page_of(all), true);
    expect_agrees(page_of(all, R"("@odata.nextLink": "https://g/v1.0/next?$skiptoken=\u0032", )"), true);
    // The last "value" and the last "@odata.nextLink" count, whatever their types; an empty
    // address is no next page.
    expect_agrees(R"({"value": [)" + kFile + R"(], "value": [], "@odata.nextLink": 1})", true);
    expect_agrees(R"({"value": [)" + kFile + R"(], "value": {}, "@odata.nextLink": "n", "@odata.nextLink": ""})",
                  true);
    expect_agrees(R"({"@odata.nextLink": "a", "value": [], "@odata.nextLink": "b"})", true);
    expect_agrees("{}", true);
}

TEST(EntryPage, LeavesTheRestToTheDecoder) {
    const std::string cases[] = {
        "", "{", "{\"value\": [}", "{\"value\": []} x", "{\"value\": [],}", "\"a\tb\"", "{\"name\": \"\\ud800\"}",
        "{\"value\": [{\"size\": 01}]}", "{\"value\": [{\"name\": \"\xC3\x28\"}]}",
        // JSON the reader does not take on: the decoder reads it
        "[]", "{\"value\": [1]}", "{\"value\": [{\"n\\u0061me\": \"a\"}]}",
        "{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_entry_page(text).has_value());
    }
}

// Random damage to a real page: whatever the reader still reads, it reads as the decoder does.
TEST(EntryPage, DamagedPagesAgreeOrAreLeftToTheDecoder) {
    const std::string page = page_of(kFile + ", " + kFolder, R"("@odata.nextLink": "https://g/n", )");
    std::mt19937 rng(11);
    int read = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string text = common::testing::damaged(page, rng);
        if (read_entry_page(text)) ++read;
        expect_agrees(text);
        if (HasFailure()) return;
    }
    EXPECT_GT(read, 250);
}
