/*
 * Reads drive items from Graph for the file-sharing front. item_entry fetches one item by its
 * encoded path and maps the reply with entry_of. folder_entries drives PagesAhead with
 * EntryFormat, which supplies the query and two ways to turn a page into ItemEntry values plus the
 * next-page address. Pages reach the sink on the calling thread as PagesAhead yields them.
 */
#include "skygate/drive/item_entries.h"

#include "skygate/drive/entry_page.h"
#include "skygate/drive/pages_ahead.h"
#include "skygate/drive/remote_path.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

// The pages of folder_entries: only the members an entry is made from, in pages of 1000.
struct EntryFormat {
    using Page = std::vector<ItemEntry>;
    // Asks only for the members the entries are built from, 1000 children per page, which keeps
    // each page reply small.
    static constexpr std::string_view kQuery =
        "$top=1000&$select=id,name,size,folder,file,createdDateTime,lastModifiedDateTime,fileSystemInfo,eTag";

    // Reads a page from its raw text, passing the page's vector to read_entry_page so its storage
    // can be reused. Returns false when that reader gives no page.
    static bool read_text(std::string_view text, std::string_view, Page& page, std::optional<std::string>& next) {
        std::optional<EntryPage> read = read_entry_page(text, std::move(page));
        if (!read) return false;
        page = std::move(read->entries);
        next = std::move(read->next_link);
        return true;
    }

    // Reads a page from an already parsed document. A non-object gives an empty page with no next
    // link, and a missing or non-array "value" gives no entries. A nextLink that is missing, not a
    // string, or empty leaves no next address.
    static void read_document(const Json& doc, std::string_view, Page& page, std::optional<std::string>& next) {
        page.clear();
        next.reset();
        if (!doc.is_object()) return;
        if (auto value = doc.find("value"); value != doc.end() && value->is_array()) {
            page.reserve(value->size());
            for (const Json& item : *value) page.push_back(entry_of(item));
        }
        if (auto link = doc.find("@odata.nextLink"); link != doc.end() && link->is_string() &&
                                                     !link->get_ref<const std::string&>().empty()) {
            next = link->get<std::string>();
        }
    }
};

}  // namespace

common::Result<std::optional<ItemEntry>> item_entry(Engine& engine, const std::string& remote_path,
                                                    std::stop_token stop) {
    graph::GraphRequest req;
    req.endpoint = encode_remote_path(remote_path);
    req.stop = std::move(stop);
    auto reply = graph::graph_exchange(engine, req);
    if (!reply) return common::fail(std::move(reply).error());
    // A 404 is an answer, not a failure: the item does not exist, which is returned as an empty
    // optional.
    if (reply->status == 404) return std::optional<ItemEntry>();
    if (!reply->succeeded()) return common::fail(graph::reply_failure(*reply));
    return std::optional<ItemEntry>(entry_of(reply->value));
}

common::Result<bool> folder_entries(Engine& engine, const std::string& remote_path, const EntryPageSink& on_page,
                                    std::stop_token stop) {
    PagesAhead<EntryFormat> pages(engine, remote_path, std::move(stop));
    // first turns false only after a page has been handed to on_page. A 404 therefore counts as a
    // missing folder only when it comes before any page; after that it is a plain failure.
    bool first = true;
    for (std::vector<ItemEntry> page; pages.next(page); first = false) on_page(page);
    if (pages.failed()) {
        if (first && pages.status() == 404) return false;
        return common::fail(pages.error());
    }
    return true;
}

}  // namespace skygate::drive
