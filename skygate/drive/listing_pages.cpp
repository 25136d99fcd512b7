#include "skygate/drive/listing_pages.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "common/http/origin.h"
#include "common/json/parse.h"
#include "common/proc/heap.h"
#include "skygate/drive/drive_item.h"
#include "skygate/drive/listing_page.h"
#include "skygate/drive/remote_path.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

// Pages fetched but not yet taken by the consumer, at most: deep enough that the readers
// are seldom short of work while the consumer makes the records of the pages before, and no
// deeper, since every page ahead holds its text or its items until the consumer takes it.
constexpr std::size_t kAhead = 4;
// Threads reading fetched pages. Reading a page takes longer than making its records, so that
// several read side by side keep ahead of the consumer. They read each page into the items of
// a page the consumer is done with, so that the items' texts reuse their memory.
constexpr int kReaders = 4;
// Page texts held at once, at most: those fetched and not yet read, and the one being fetched.
constexpr std::size_t kTexts = kAhead;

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

    Chain(Engine& engine, std::string remote_path, std::string endpoint, std::unordered_set<std::string> fetched,
          std::stop_token stop)
        : engine(engine), parent(std::move(remote_path)), seen(std::move(fetched)), stop(std::move(stop)) {
        fetcher = std::thread([this, e = std::move(endpoint)]() mutable { fetch_all(std::move(e)); });
        for (int i = 0; i < kReaders; ++i) readers.emplace_back([this] { read_all(); });
    }

    ~Chain() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        to_fetcher.notify_all();
        to_readers.notify_all();
        to_consumer.notify_all();
        fetcher.join();
        for (auto& t : readers) t.join();
    }

    // Memory for the next page's text: one that a page text was read from before, else one
    // that a reader is making ready, else a new one. Page after page is of about one size, so
    // that the texts are read into memory that is already the process's: on virtual machines
    // the first touch of new memory costs about as much as fetching into it. None once the
    // chain is stopping: no further page is fetched then.
    std::optional<std::string> take_buffer() {
        std::unique_lock lock(mutex);
        to_fetcher.wait(lock, [&] {
            return stopping || !buffers.empty() || (preparing == 0 && buffers_alive < kTexts);
        });
        if (stopping) return std::nullopt;
        if (buffers.empty()) {
            ++buffers_alive;
            return std::string();  // a new one
        }
        std::string b = std::move(buffers.back());
        buffers.pop_back();
        return b;
    }

    void give_back_buffer(std::string&& b) {
        {
            std::lock_guard lock(mutex);
            if (!fetched_all) {
                buffers.push_back(std::move(b));
                to_fetcher.notify_one();
                return;
            }
        }
        // No page is left to fetch: the memory goes back to the system.
        b = {};
        common::proc::give_back_free_heap();
    }

    // Called by a reader with nothing to read, the lock held: true when one more page text's
    // memory should be made ready ahead of the fetcher (once a page's size is known).
    bool should_prepare_buffer() const { return !fetched_all && page_size > 0 && buffers_alive < kTexts; }

    void prepare_buffer(std::unique_lock<std::mutex>& lock) {
        ++buffers_alive;
        ++preparing;
        // Room for a somewhat longer page than the first, every byte of it touched.
        const std::size_t size = page_size + page_size / 32;
        lock.unlock();
        std::string b;
        try {
            b.resize(size);
            b.clear();
        } catch (const std::bad_alloc&) {
            // The fetch makes its own.
        }
        lock.lock();
        --preparing;
        const bool wanted = !fetched_all;
        if (wanted) buffers.push_back(std::move(b));
        to_fetcher.notify_one();
        if (!wanted) {  // every page came meanwhile
            lock.unlock();
            b = {};
            lock.lock();
        }
    }

    // Takes over the items of a page the consumer has made its records of: a reader fills them
    // again with a later page's, in the memory they already have, and frees those it has no
    // use for, so that the consumer spends no time on freeing. Once every page is fetched only
    // the pages still to be read need them; the rest goes back to the system.
    void give_back(ListedPage&& page) {
        {
            std::lock_guard lock(mutex);
            if (!fetched_all || spent.size() < slots.size() - unread) {
                spent.push_back(std::move(page.items));
                return;
            }
        }
        page = {};
        common::proc::give_back_free_heap();
    }

    // The next slot in order, once read; null when the chain has no more.
    Slot* take() {
        std::unique_lock lock(mutex);
        to_consumer.wait(lock, [&] {
            return (taken < slots.size() && slots[taken].ready) || (fetched_all && taken >= slots.size());
        });
        if (taken >= slots.size()) return nullptr;
        Slot* s = &slots[taken++];
        lock.unlock();
        to_fetcher.notify_one();
        return s;
    }

    void fetch_all(std::string endpoint) {
        while (true) {
            {
                std::unique_lock lock(mutex);
                to_fetcher.wait(lock, [&] { return stopping || slots.size() - taken < kAhead; });
                if (stopping) break;
            }
            std::optional<std::string> buffer = take_buffer();
            if (!buffer) break;
            Slot slot;
            std::optional<std::string> ahead;
            try {
                graph::GraphRequest req;
                req.method = "GET";
                req.endpoint = endpoint;
                req.body_buffer = &*buffer;
                req.stop = stop;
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
            std::vector<std::string> unneeded;
            bool first_text = false;
            bool for_consumer = false;
            {
                std::lock_guard lock(mutex);
                if (!slot.body) --buffers_alive;  // the memory went with a reply that was not text
                if (page_size == 0 && slot.body) {
                    page_size = slot.body->size();
                    first_text = true;  // the readers may make memory ready for the next texts
                }
                for_consumer = slot.ready || !ahead;
                slots.push_back(std::move(slot));
                if (!ahead) {
                    fetched_all = true;
                    unneeded = std::move(buffers);
                    buffers.clear();
                }
            }
            if (first_text) {
                to_readers.notify_all();
            } else {
                to_readers.notify_one();
            }
            if (for_consumer) to_consumer.notify_one();
            if (!ahead) {
                unneeded.clear();
                common::proc::give_back_free_heap();
                return;
            }
            endpoint = std::move(*ahead);
        }
        {
            std::lock_guard lock(mutex);
            fetched_all = true;
        }
        to_consumer.notify_one();
    }

    void read_all() {
        while (true) {
            std::size_t index = 0;
            std::optional<std::string> body;
            std::optional<Json> document;
            std::vector<CloudItem> reuse;
            std::vector<std::vector<CloudItem>> unused;
            {
                std::unique_lock lock(mutex);
                to_readers.wait(lock, [&] { return stopping || unread < slots.size() || should_prepare_buffer(); });
                if (stopping) return;
                // Memory for the fetcher comes first when it would otherwise have none: it
                // fetches one page after the other, the readers read side by side.
                if (should_prepare_buffer() && (unread == slots.size() || buffers.size() + preparing == 0)) {
                    prepare_buffer(lock);
                    continue;
                }
                index = unread++;
                body = std::move(slots[index].body);
                document = std::move(slots[index].document);
                if (!body && !document) continue;  // a failed fetch: nothing to read
                if (!spent.empty()) {
                    reuse = std::move(spent.back());
                    spent.pop_back();
                }
                while (spent.size() > 1) {  // one is enough for the next reader
                    unused.push_back(std::move(spent.back()));
                    spent.pop_back();
                }
            }
            unused.clear();
            Slot done;
            try {
                read(body, document, std::move(reuse), done);
            } catch (...) {
                done.error = std::current_exception();
            }
            if (body) give_back_buffer(std::move(*body));
            bool awaited = false;
            {
                std::lock_guard lock(mutex);
                awaited = index == taken;
                Slot& s = slots[index];
                s.page = std::move(done.page);
                s.next = std::move(done.next);
                s.failed = done.failed;
                s.message = std::move(done.message);
                s.error = done.error;
                s.ready = true;
            }
            if (awaited) to_consumer.notify_one();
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
        std::size_t name_bytes = 0;
        for (const CloudItem& item : page->items) name_bytes += item.name.size();
        out.page.keys.reserve(page->items.size(), name_bytes);  // lower case keeps most names' length
        for (const CloudItem& item : page->items) out.page.keys.add(item);
        out.page.keys.shrink_to_fit();  // kept until the listing's end
        out.page.items = std::move(page->items);
        out.next = std::move(page->next_link);
    }

    Engine& engine;
    const std::string parent;
    std::unordered_set<std::string> seen;  // fetcher only
    const std::stop_token stop;

    std::mutex mutex;
    // Each side waits on its own: a change wakes only the side it concerns.
    std::condition_variable to_fetcher;   // room for one more page, or page memory made ready
    std::condition_variable to_readers;   // a page to read, or page memory to make ready
    std::condition_variable to_consumer;  // the page next in order is read, or none will come
    std::deque<Slot> slots;
    std::vector<std::vector<CloudItem>> spent;  // items of pages the consumer is done with
    std::vector<std::string> buffers;  // memory for page texts, read from or made ready
    std::size_t buffers_alive = 0;     // page texts' memories in use, in `buffers` or being made
                                       // ready: kTexts at most
    int preparing = 0;                 // readers making one ready
    std::size_t page_size = 0;         // the length of the first page text
    std::size_t taken = 0;
    std::size_t unread = 0;
    bool fetched_all = false;
    bool stopping = false;
    std::thread fetcher;
    std::vector<std::thread> readers;
};

ListingPages::ListingPages(Engine& engine, std::string remote_path, std::stop_token stop)
    : engine_(engine), remote_path_(std::move(remote_path)), stop_(std::move(stop)) {
    std::string endpoint = encode_remote_path(remote_path_) + "/children?$top=500&$expand=thumbnails";
    fetched_.insert(resolved(engine_, endpoint));
    start(std::move(endpoint));
}

ListingPages::~ListingPages() = default;

void ListingPages::start(std::string endpoint) {
    chain_.reset();
    chain_ = std::make_unique<Chain>(engine_, remote_path_, std::move(endpoint), fetched_, stop_);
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
