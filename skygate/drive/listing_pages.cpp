#include "skygate/drive/listing_pages.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "common/http/origin.h"
#include "common/json/parse.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_page.h"
#include "skygate/drive/remote_path.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

// Pages fetched but not yet taken by the consumer, at most.
constexpr std::size_t kAhead = 2;
// Threads reading fetched pages. Reading a page takes about as long as making its records, so
// that several read side by side keep ahead of the consumer. They read each page into the
// items of a page the consumer is done with, so that the items' texts reuse their memory.
constexpr int kReaders = 3;

using Json = nlohmann::ordered_json;

std::string resolved(Engine& engine, const std::string& endpoint) {
    return graph::graph_address(engine.endpoints().graph_base_url, endpoint);
}

// A page decoded into a document: its "value" elements and its "@odata.nextLink".
ListingPage page_of_document(const Json& doc, std::string_view parent) {
    ListingPage page;
    if (!doc.is_object()) return page;
    auto values = doc.find("value");
    if (values != doc.end() && values->is_array()) {
        for (const auto& v : *values) page.items.push_back(parse_drive_item(v, parent));
    }
    auto next = doc.find("@odata.nextLink");
    if (next != doc.end() && next->is_string()) page.next_link = next->get<std::string>();
    return page;
}

}  // namespace

std::string foreign_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi Graph sunucusunun dışını gösteriyor, izlenmedi: " + address;
}

std::string repeated_next_page_message(const std::string& address) {
    return "Graph API Hatası: sonraki sayfa adresi daha önce okunan bir sayfayı gösteriyor, liste döngüye girdi: " +
           address;
}

// One chain of fetches from one address, with its readers.
struct ListingPages::Chain {
    struct Slot {
        std::optional<std::string> body;   // fetched, not yet read
        std::optional<Json> document;      // a successful reply that was not handed over as text
        bool ready = false;                // read (or failed)
        bool failed = false;               // the fetch or the reading failed: `message` says why
        std::string message;
        std::exception_ptr error;          // an exception of the fetch or of the reading
        ListedPage page;
        std::optional<std::string> next;   // the next-page address the page gives
        std::optional<std::string> ahead;  // the address this chain fetched after it
    };

    Chain(Engine& engine, std::string remote_path, std::string endpoint, std::unordered_set<std::string> fetched)
        : engine(engine), parent(std::move(remote_path)), seen(std::move(fetched)) {
        fetcher = std::thread([this, e = std::move(endpoint)]() mutable { fetch_all(std::move(e)); });
        for (int i = 0; i < kReaders; ++i) readers.emplace_back([this] { read_all(); });
    }

    ~Chain() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        fetcher.join();
        for (auto& t : readers) t.join();
    }

    // The memory of a page text read before, for the next page's text: page after page of
    // about one size, read into memory that is already the process's.
    std::string take_buffer() {
        std::lock_guard lock(mutex);
        if (buffers.empty()) return {};
        std::string b = std::move(buffers.back());
        buffers.pop_back();
        return b;
    }

    void give_back_buffer(std::string&& b) {
        std::lock_guard lock(mutex);
        if (buffers.size() < 2) buffers.push_back(std::move(b));
    }

    // Takes over the items of a page the consumer has made its records of: a reader fills them
    // again with a later page's, in the memory they already have.
    void give_back(ListedPage&& page) {
        std::lock_guard lock(mutex);
        if (spent.size() < kReaders) spent.push_back(std::move(page.items));
    }

    // The next slot in order, once read; null when the chain has no more.
    Slot* take() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return (taken < slots.size() && slots[taken].ready) || (fetched_all && taken >= slots.size()); });
        if (taken >= slots.size()) return nullptr;
        Slot* s = &slots[taken++];
        lock.unlock();
        changed.notify_all();
        return s;
    }

    void fetch_all(std::string endpoint) {
        while (true) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || slots.size() - taken < kAhead; });
                if (stopping) break;
            }
            Slot slot;
            std::optional<std::string> ahead;
            try {
                graph::GraphRequest req;
                req.method = "GET";
                req.endpoint = endpoint;
                std::string buffer = take_buffer();
                req.body_buffer = &buffer;
                std::string body;
                bool handed = false;
                req.read_body = [&](std::string& text) {
                    body = std::move(text);
                    handed = true;
                    return true;
                };
                auto r = graph::graph_request(engine, req);
                if (!r) {
                    slot.failed = true;
                    slot.message = std::move(r).error().message;
                    slot.ready = true;
                } else if (handed) {
                    if (auto hint = next_link_hint(body)) {
                        const std::string address = resolved(engine, *hint);
                        if (common::http::same_origin(address, engine.endpoints().graph_base_url) &&
                            seen.insert(address).second) {
                            ahead = std::move(hint);
                        }
                    }
                    slot.body = std::move(body);
                } else {
                    slot.document = std::move(*r);
                }
            } catch (...) {
                slot.error = std::current_exception();
                slot.ready = true;
            }
            slot.ahead = ahead;
            {
                std::lock_guard lock(mutex);
                slots.push_back(std::move(slot));
                if (!ahead) fetched_all = true;
            }
            changed.notify_all();
            if (!ahead) return;
            endpoint = std::move(*ahead);
        }
        {
            std::lock_guard lock(mutex);
            fetched_all = true;
        }
        changed.notify_all();
    }

    void read_all() {
        while (true) {
            std::size_t index = 0;
            std::optional<std::string> body;
            std::optional<Json> document;
            std::vector<CloudItem> reuse;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || unread < slots.size(); });
                if (stopping) return;
                index = unread++;
                body = std::move(slots[index].body);
                document = std::move(slots[index].document);
                if (!body && !document) continue;  // a failed fetch: nothing to read
                if (!spent.empty()) {
                    reuse = std::move(spent.back());
                    spent.pop_back();
                }
            }
            Slot done;
            try {
                read(body, document, std::move(reuse), done);
            } catch (...) {
                done.error = std::current_exception();
            }
            if (body) give_back_buffer(std::move(*body));
            {
                std::lock_guard lock(mutex);
                Slot& s = slots[index];
                s.page = std::move(done.page);
                s.next = std::move(done.next);
                s.failed = done.failed;
                s.message = std::move(done.message);
                s.error = done.error;
                s.ready = true;
            }
            changed.notify_all();
        }
    }

    // A fetched page read: straight from its text, else decoded in full as any reply is.
    void read(std::optional<std::string>& body, std::optional<Json>& document, std::vector<CloudItem> reuse,
              Slot& out) const {
        std::optional<ListingPage> page;
        if (body) {
            page = read_listing_page(*body, parent, std::move(reuse));
            if (!page) {
                auto d = common::json::parse_reply(*body);
                if (!d) {
                    out.failed = true;
                    out.message = graph::network_failure_text(d.error());
                    return;
                }
                page = page_of_document(*d, parent);
            }
        } else {
            page = page_of_document(*document, parent);
        }
        for (const CloudItem& item : page->items) out.page.keys.add(item);
        out.page.items = std::move(page->items);
        out.next = std::move(page->next_link);
    }

    Engine& engine;
    const std::string parent;
    std::unordered_set<std::string> seen;  // fetcher only

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Slot> slots;
    std::vector<std::vector<CloudItem>> spent;  // items of pages the consumer is done with
    std::vector<std::string> buffers;  // memory of page texts read, for the next ones
    std::size_t taken = 0;
    std::size_t unread = 0;
    bool fetched_all = false;
    bool stopping = false;
    std::thread fetcher;
    std::vector<std::thread> readers;
};

ListingPages::ListingPages(Engine& engine, std::string remote_path)
    : engine_(engine), remote_path_(std::move(remote_path)) {
    std::string endpoint = encode_remote_path(remote_path_) + "/children?$top=500&$expand=thumbnails";
    fetched_.insert(resolved(engine_, endpoint));
    start(std::move(endpoint));
}

ListingPages::~ListingPages() = default;

void ListingPages::start(std::string endpoint) {
    chain_.reset();
    chain_ = std::make_unique<Chain>(engine_, remote_path_, std::move(endpoint), fetched_);
}

bool ListingPages::fail(std::string message) {
    chain_.reset();
    ended_ = true;
    failed_ = true;
    message_ = std::move(message);
    return false;
}

bool ListingPages::next(ListedPage& page) {
    if (ended_) return false;
    if (!page.items.empty()) chain_->give_back(std::move(page));
    page = {};
    Chain::Slot* slot = chain_->take();
    if (slot == nullptr) {  // not reached: a chain ends with a slot that has no page after it
        ended_ = true;
        chain_.reset();
        return false;
    }
    if (slot->error) {
        std::exception_ptr error = slot->error;
        chain_.reset();
        ended_ = true;
        std::rethrow_exception(error);
    }
    if (slot->failed) return fail(std::move(slot->message));
    page = std::move(slot->page);
    const std::optional<std::string> next = std::move(slot->next);
    const std::optional<std::string> ahead = std::move(slot->ahead);
    if (!next) {
        ended_ = true;
        chain_.reset();
        return true;
    }
    const std::string address = resolved(engine_, *next);
    if (!common::http::same_origin(address, engine_.endpoints().graph_base_url)) {
        return fail(foreign_next_page_message(*next));
    }
    if (!fetched_.insert(address).second) return fail(repeated_next_page_message(*next));
    if (ahead != next) start(*next);
    return true;
}

}  // namespace skygate::drive
