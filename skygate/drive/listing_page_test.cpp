#include "skygate/drive/listing_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/json/parse.h"
#include "common/testing/damaged_text.h"
#include "skygate/drive/drive_item.h"

using namespace skygate;
using namespace skygate::drive;

namespace {

// The page as the full decoder gives it (what list_folder reads from a decoded document);
// nullopt when the text does not decode.
std::optional<ListingPage> decoded(std::string_view text, std::string_view parent) {
    auto doc = common::json::parse(text);
    if (!doc) return std::nullopt;
    ListingPage page;
    if (doc->is_object()) {
        auto values = doc->find("value");
        if (values != doc->end() && values->is_array()) {
            for (const auto& v : *values) page.items.push_back(parse_drive_item(v, parent));
        }
        auto next = doc->find("@odata.nextLink");
        if (next != doc->end() && next->is_string()) page.next_link = next->get<std::string>();
    }
    return page;
}

std::string fields(const CloudItem& c) {
    std::string out;
    for (const std::string* s : {&c.id, &c.name, &c.path, &c.modified_str, &c.category, &c.mime_type,
                                 &c.download_url, &c.web_url, &c.thumb_small_url, &c.thumb_large_url}) {
        out += *s + "|";
    }
    for (int64_t n : {c.size, c.width, c.height, c.duration_ms, c.child_count}) out += std::to_string(n) + "|";
    out += std::to_string(c.is_folder) + "|";
    char ts[32];
    std::snprintf(ts, sizeof ts, "%a", c.modified_ts);
    return out + ts;
}

std::vector<CloudItem> earlier_items();

// The reader either leaves the text to the decoder or gives exactly what the decoder gives.
void expect_agrees(const std::string& text, bool must_read = false) {
    SCOPED_TRACE(text);
    auto fast = read_listing_page(text, "/Docs");
    if (must_read) {
        ASSERT_TRUE(fast.has_value());
    }
    if (!fast) return;
    auto full = decoded(text, "/Docs");
    ASSERT_TRUE(full.has_value()) << "read a text the decoder refuses";
    EXPECT_EQ(fast->next_link, full->next_link);
    ASSERT_EQ(fast->items.size(), full->items.size());
    for (std::size_t i = 0; i < fast->items.size(); ++i) EXPECT_EQ(fields(fast->items[i]), fields(full->items[i]));
    // Read into the items of an earlier page (their memory reused): the same page.
    auto reused = read_listing_page(text, "/Docs", earlier_items());
    ASSERT_TRUE(reused.has_value());
    EXPECT_EQ(reused->next_link, full->next_link);
    ASSERT_EQ(reused->items.size(), full->items.size());
    for (std::size_t i = 0; i < reused->items.size(); ++i) EXPECT_EQ(fields(reused->items[i]), fields(full->items[i]));
}

const std::string kFile = R"({"@odata.etag": "\"{A1},3\"", "id": "A!1", "name": "Tatil \u00c7ad\u0131r.JPG",
  "size": 1536, "lastModifiedDateTime": "2024-05-01T12:34:56.789Z", "webUrl": "https://w/1",
  "@microsoft.graph.downloadUrl": "https://d/1?x=1&amp;y=\/2", "createdBy": {"user": {"displayName": "Ö"}},
  "file": {"mimeType": "image/jpeg", "hashes": {"sha1Hash": "AB"}}, "image": {"width": 640, "height": 480},
  "thumbnails": [{"id": "0", "large": {"url": "L", "width": 800}, "medium": {"url": "M"}, "small": {"url": "S"}},
                 {"small": {"url": "second set"}}]})";
const std::string kFolder = R"({"id": "B!2", "name": "Belgeler", "size": 10, "folder": {"childCount": 12,
  "view": {"sortBy": "name"}}, "thumbnails": [], "parentReference": {"path": "/drive/root:/Docs"}})";

std::string page_of(const std::string& items, const std::string& rest = "") {
  return R"({"@odata.context": "ctx", )" + rest + R"("value": [)" + items + "]}";
}

// Items full of every field, of another folder: what a reader may fill again.
std::vector<CloudItem> earlier_items() {
    const std::string video = R"({"name": "v.mp4", "id": "V", "video": {"width": 1, "height": 2, "duration": 3},
      "lastModifiedDateTime": "2023-01-02T03:04:05Z", "thumbnails": [{"small": {"url": "s"}}]})";
    return read_listing_page(page_of(kFile + ", " + kFolder + ", " + video + ", " + kFile), "/Other")->items;
}

}  // namespace

TEST(ListingPage, ReadsWhatTheDecoderReads) {
    const char* items[] = {
        // members of every type where the listing expects another, and the facet rules
        R"({"name": "a", "size": 1536.9, "folder": null, "thumbnails": {}, "image": {}, "video": {"width": 3}})",
        R"({"name": "b", "size": -7, "folder": [], "thumbnails": [1, 2], "image": {"other": 1}})",
        R"({"name": "c", "size": 1e400, "file": "text", "thumbnails": [{"medium": "x", "small": {"url": 5}}]})",
        R"({"name": "d", "size": 18446744073709551616, "file": {"mimeType": null}, "video": {"duration": 7.9}})",
        R"({"name": "e", "size": "12", "photo": {"width": 1, "height": 2}, "thumbnails": [[], {}]})",
        R"({"name": "f", "size": 9223372036854775808, "thumbnails": [{"large": {"url": "only large"}}]})",
        // the file's own time over the item's, a member of another type, an empty one
        R"({"name": "t1", "lastModifiedDateTime": "2024-05-01T12:34:56Z",
            "fileSystemInfo": {"createdDateTime": "x", "lastModifiedDateTime": "2020-01-02T03:04:05Z"}})",
        R"({"name": "t2", "lastModifiedDateTime": "2024-05-01T12:34:56Z", "fileSystemInfo": {"lastModifiedDateTime": 5}})",
        R"({"name": "t3", "lastModifiedDateTime": "2024-05-01T12:34:56Z", "fileSystemInfo": []})",
        // a member given twice: the last value counts
        R"({"name": "first", "name": "second", "folder": {"childCount": 1}, "folder": {"childCount": 2}})",
        // escapes of every kind, a surrogate pair, text beyond ASCII written as it is
        R"({"name": "q\"b\\s\/\b\f\n\r\t \ud83d\ude00 \u00fc ü ğ 😀", "id": "\u0041"})",
        // values the decoder accepts but JSON does not
        R"({"name": "g", "extra": [NaN, Infinity, -Infinity], "size": NaN})",
        R"({})",
    };
    std::string all = kFile + ", " + kFolder;
    for (const char* item : items) {
        expect_agrees(page_of(item), true);
        all += std::string(", ") + item;
    }
    expect_agrees(page_of(all), true);
    expect_agrees(page_of(all, R"("@odata.nextLink": "https://g/v1.0/next?$skiptoken=\u0032", )"), true);
    // The last "value" and the last "@odata.nextLink" count, whatever their types.
    expect_agrees(R"({"value": [)" + kFile + R"(], "value": [], "@odata.nextLink": 1})", true);
    expect_agrees(R"({"value": [)" + kFile + R"(], "value": {}, "@odata.nextLink": "n", "@odata.nextLink": null})",
                  true);
    expect_agrees(R"({"@odata.nextLink": "a", "value": [], "@odata.nextLink": "b"})", true);
    expect_agrees(" \t\r\n{ \"value\" : [ ] , \"x\" : { \"y\" : [ 1 , 2.5e-3 , -0 , true , false , null ] } } \n",
                  true);
    expect_agrees("{}", true);
}

TEST(ListingPage, LeavesTheRestToTheDecoder) {
    // Values the decoder refuses, each tried where the listing reads it and where it is
    // only passed over.
    const std::string bad_values[] = {
        "\"a\tb\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\\u12g4\"", "\"\\x\"",
        "\"\\u12g4\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"", "\"\x80\"",
        "1.", "1.e5", "01", "+1", "-", ".5", "1e", "1e+", "nul", "tru", "NaNa", "-Inf", "\"unterminated",
        "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\": 1,}", "{1: 2}", "\xC3\xBC",
    };
    for (const auto& v : bad_values) {
        for (const std::string& text : {page_of(R"({"name": )" + v + "}"), page_of(R"({"other": )" + v + "}"),
                                         R"({"other": )" + v + R"(, "value": []})"}) {
            SCOPED_TRACE(text);
            ASSERT_FALSE(common::json::parse(text)) << "the decoder reads it";
            EXPECT_FALSE(read_listing_page(text, "/").has_value());
        }
    }
    const std::string bad_pages[] = {
        "", "{", "{\"value\": [}", "{\"value\": []} x", "{\"value\": [],}", "{\"value\" []}", "{value: []}",
        "\xEF\xBB\xBF{}",
        // JSON the reader does not take on: the decoder reads it
        "[]", "{\"value\": [1]}", "{\"value\": [{\"n\\u0061me\": \"a\"}]}", "{\"v\\u0061lue\": []}",
        "{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}",
    };
    for (const auto& text : bad_pages) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_listing_page(text, "/").has_value());
    }
}

// Random damage to a real page: whatever the reader still reads, it reads as the decoder does.
TEST(ListingPage, DamagedPagesAgreeOrAreLeftToTheDecoder) {
    const std::string page = page_of(kFile + ", " + kFolder, R"("@odata.nextLink": "https://g/n", )");
    std::mt19937 rng(9);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = common::testing::damaged(page, rng);
        if (read_listing_page(text, "/Docs")) ++read;
        expect_agrees(text);
        if (HasFailure()) return;
    }
    EXPECT_GT(read, 1000);  // the damage often lands in a string or a skipped member
}

TEST(NextLinkHint, FindsTheAddressBeforeTheItemsOrLast) {
    const std::string items = "[" + kFile + ", " + kFolder + "]";
    const struct {
        std::string text;
        std::optional<std::string> hint;
    } cases[] = {
        {R"({"@odata.context": "c", "@odata.nextLink": "https://g/2", "value": )" + items + "}", "https://g/2"},
        {R"({"value": )" + items + R"(, "@odata.nextLink" : "https://g/3" } )", "https://g/3"},
        {R"({"@odata.nextLink":"https://g/a","value":[],"@odata.nextLink":"https://g/b"})", "https://g/b"},
        // Only a guess: the reader of the page decides.
        {R"({"@odata.nextLink": "https://g/a", "value": [], "@odata.nextLink": "https://g/b", "x": 1})",
         "https://g/a"},
        {R"({"value": [], "@odata.nextLink": "https://g/b", "x": 1})", std::nullopt},
        {R"({"value": [], "@odata.nextLink": "https:\/\/g\/b"})", std::nullopt},
        {R"({"@odata.nextLink": "https:\/\/g\/b", "value": []})", "https://g/b"},
        {R"({"value": [], "x": {"@odata.nextLink": "https://g/b"}})", std::nullopt},
        {R"({"value": [], "x": "\"@odata.nextLink\": \"https://g/b\""})", std::nullopt},
        {R"({"@odata.nextLink": null, "value": []})", std::nullopt},
        {"", std::nullopt},
        {"\"", std::nullopt},
        {"}", std::nullopt},
        {"[]", std::nullopt},
        {R"({"@odata.nextLink": "https://g/a")", "https://g/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(next_link_hint(c.text), c.hint);
    }
}
