#pragma once
// The pages of a folder's children, fetched and read ahead of their consumer: one thread fetches
// page after page over one connection, following each page's next-page address as a quick look
// finds it (next_link_hint), while reader threads read the pages already fetched. No more than
// a few page texts are held at once; once read, a text's memory serves a later page's text. The
// consumer takes the pages in order and checks each page's address as the page itself gives it:
// a next page fetched on a wrong guess (or none fetched) is dropped and the chain starts again
// from the right address, so the pages, their order and the failures are those of fetching one
// page after the other.
//
// What a page is read into is the Format's (the listing's records, the entries of a file-sharing
// front). A Format gives:
//   using Page = ...;  // movable, default-constructible: what the consumer takes
//   static constexpr std::string_view kQuery;  // the first page's query, after "children?"
//   // The page from its text into `page` (whose memory it reuses; it may hold an earlier page)
//   // and its next-page address: false where the text is left to the full decoder.
//   static bool read_text(std::string_view text, std::string_view parent, Page& page,
//                         std::optional<std::string>& next);
//   // The same from a decoded reply; never fails.
//   static void read_document(const nlohmann::ordered_json& doc, std::string_view parent, Page& page,
//                             std::optional<std::string>& next);
// The readers call both on their own threads, several at once.
//
// A next-page address is followed only when it resolves to the scheme, host and port of the
// engine's Graph root, and only once: an address met again ends the listing with a failure
// instead of looping. A failing page ends the listing with its failure; so does `stop` (the
// page being fetched fails with "İptal edildi.").
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/http/origin.h"
#include "common/json/parse.h"
#include "common/proc/heap.h"
#include "skygate/drive/listing_page.h"
#include "skygate/drive/remote_path.h"
#include "skygate/engine/engine.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

// The failure texts of a refused next-page address.
std::string foreign_next_page_message(const std::string& address);
std::string repeated_next_page_message(const std::string& address);

template <class Format>
class PagesAhead {
public:
    using Page = typename Format::Page;

    PagesAhead(Engine& engine, std::string remote_path, std::stop_token stop = {});
    ~PagesAhead();
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

    // The next page in order: true with `page` filled, false at the end or on a failure (then
    // failed(), error() and status()). A page this object filled before is taken back and
    // filled again later. An exception of the fetch or the reading is rethrown here.
    // Blocks: call without the interpreter's lock.
    bool next(Page& page);
    bool failed() const { return failed_; }
    const std::string& message() const { return error_.message; }
    // The failure as the request or the reading gave it (Kind::Cancelled once `stop` asked).
    const common::Error& error() const { return error_; }
    // The status of the reply that ended the listing with a failure; 0 when none came.
    long status() const { return status_; }

private:
    struct Chain;
    void start(std::string endpoint);
    bool fail(common::Error error, long status = 0);

    Engine& engine_;
    std::string remote_path_;
    std::stop_token stop_;
    std::unordered_set<std::string> fetched_;  // the resolved addresses of the pages taken
    std::unique_ptr<Chain> chain_;
    bool lent_ = false;  // the consumer holds a page this object filled
    bool ended_ = false;
    bool failed_ = false;
    common::Error error_;
    long status_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The machinery. Instantiated once per Format, in the file of that Format.

namespace pages_ahead {

// Pages fetched but not yet taken by the consumer, at most: deep enough that the readers
// are seldom short of work while the consumer takes the pages before, and no deeper, since
// every page ahead holds its text or what it was read into until the consumer takes it.
inline constexpr std::size_t kAhead = 4;
// Threads reading fetched pages. Reading a page takes longer than taking it, so that several
// read side by side keep ahead of the consumer. They read each page into a page the consumer
// is done with, so that its texts reuse their memory.
inline constexpr int kReaders = 4;
// Page texts held at once, at most: those fetched and not yet read, and the one being fetched.
inline constexpr std::size_t kTexts = kAhead;

inline std::string resolved(Engine& engine, const std::string& endpoint) {
    return graph::graph_address(engine.endpoints().graph_base_url, endpoint);
}

}  // namespace pages_ahead

// One chain of fetches from one address, with its readers.
template <class Format>
struct PagesAhead<Format>::Chain {
    using Json = nlohmann::ordered_json;

    struct Slot {
        std::optional<std::string> body;   // fetched, not yet read
        std::optional<Json> document;      // a successful reply that was not handed over as text
        bool ready = false;                // read (or failed)
        std::optional<common::Error> failure;  // the fetch or the reading failed
        long status = 0;                   // the status of a reply that was not a success
        std::exception_ptr exception;      // an exception of the fetch or of the reading
        Page page;
        std::optional<std::string> next;   // the next-page address the page gives
        std::optional<std::string> ahead;  // the address this chain fetched after it
    };

    Chain(Engine& engine, std::string remote_path, std::string endpoint, std::unordered_set<std::string> fetched,
          std::stop_token stop)
        : engine(engine), parent(std::move(remote_path)), seen(std::move(fetched)), stop(std::move(stop)) {
        fetcher = std::thread([this, e = std::move(endpoint)]() mutable { fetch_all(std::move(e)); });
        for (int i = 0; i < pages_ahead::kReaders; ++i) readers.emplace_back([this] { read_all(); });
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
            return stopping || !buffers.empty() || (preparing == 0 && buffers_alive < pages_ahead::kTexts);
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
    bool should_prepare_buffer() const {
        return !fetched_all && page_size > 0 && buffers_alive < pages_ahead::kTexts;
    }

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

    // Takes over a page the consumer is done with: a reader fills it again with a later page,
    // in the memory it already has, and frees what it has no use for, so that the consumer
    // spends no time on freeing. Once every page is fetched only the pages still to be read
    // need them; the rest goes back to the system.
    void give_back(Page&& page) {
        {
            std::lock_guard lock(mutex);
            if (!fetched_all || spent.size() < slots.size() - unread) {
                spent.push_back(std::move(page));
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
                to_fetcher.wait(lock, [&] { return stopping || slots.size() - taken < pages_ahead::kAhead; });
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
                auto r = graph::graph_exchange(engine, req);
                if (!r) {
                    slot.failure = std::move(r).error();
                    slot.ready = true;
                } else if (!r->succeeded()) {
                    slot.failure = graph::reply_failure(*r);
                    slot.status = r->status;
                    slot.ready = true;
                } else if (handed) {
                    if (auto hint = next_link_hint(body)) {
                        const std::string address = pages_ahead::resolved(engine, *hint);
                        if (common::http::same_origin(address, engine.endpoints().graph_base_url) &&
                            seen.insert(address).second) {
                            ahead = std::move(hint);
                        }
                    }
                    slot.body = std::move(body);
                } else {
                    slot.document = std::move(r->value);
                }
            } catch (...) {
                slot.exception = std::current_exception();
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
            Page reuse{};
            std::vector<Page> unused;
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
                done.exception = std::current_exception();
            }
            if (body) give_back_buffer(std::move(*body));
            bool awaited = false;
            {
                std::lock_guard lock(mutex);
                awaited = index == taken;
                Slot& s = slots[index];
                s.page = std::move(done.page);
                s.next = std::move(done.next);
                s.failure = std::move(done.failure);
                s.exception = done.exception;
                s.ready = true;
            }
            if (awaited) to_consumer.notify_one();
        }
    }

    // A fetched page read: straight from its text, else decoded in full as any reply is.
    void read(std::optional<std::string>& body, std::optional<Json>& document, Page reuse, Slot& out) const {
        if (body) {
            if (!Format::read_text(*body, parent, reuse, out.next)) {
                auto d = common::json::parse_reply(*body);
                if (!d) {
                    out.failure = common::Error::of(common::Error::Kind::Failed, graph::network_failure_text(d.error()));
                    return;
                }
                out.next.reset();
                Format::read_document(*d, parent, reuse, out.next);
            }
        } else {
            Format::read_document(*document, parent, reuse, out.next);
        }
        out.page = std::move(reuse);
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
    std::vector<Page> spent;           // pages the consumer is done with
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

template <class Format>
PagesAhead<Format>::PagesAhead(Engine& engine, std::string remote_path, std::stop_token stop)
    : engine_(engine), remote_path_(std::move(remote_path)), stop_(std::move(stop)) {
    std::string endpoint = encode_remote_path(remote_path_) + "/children?" + std::string(Format::kQuery);
    fetched_.insert(pages_ahead::resolved(engine_, endpoint));
    start(std::move(endpoint));
}

template <class Format>
PagesAhead<Format>::~PagesAhead() = default;

template <class Format>
void PagesAhead<Format>::start(std::string endpoint) {
    chain_.reset();
    chain_ = std::make_unique<Chain>(engine_, remote_path_, std::move(endpoint), fetched_, stop_);
}

template <class Format>
bool PagesAhead<Format>::fail(common::Error error, long status) {
    chain_.reset();
    ended_ = true;
    failed_ = true;
    error_ = std::move(error);
    status_ = status;
    return false;
}

template <class Format>
bool PagesAhead<Format>::next(Page& page) {
    if (ended_) return false;
    if (lent_) chain_->give_back(std::move(page));
    lent_ = false;
    page = {};
    typename Chain::Slot* slot = chain_->take();
    if (slot == nullptr) {  // not reached: a chain ends with a slot that has no page after it
        ended_ = true;
        chain_.reset();
        return false;
    }
    if (slot->exception) {
        std::exception_ptr exception = slot->exception;
        chain_.reset();
        ended_ = true;
        std::rethrow_exception(exception);
    }
    if (slot->failure) return fail(std::move(*slot->failure), slot->status);
    page = std::move(slot->page);
    lent_ = true;
    const std::optional<std::string> next = std::move(slot->next);
    const std::optional<std::string> ahead = std::move(slot->ahead);
    if (!next) {
        ended_ = true;
        chain_.reset();
        return true;
    }
    const std::string address = pages_ahead::resolved(engine_, *next);
    if (!common::http::same_origin(address, engine_.endpoints().graph_base_url)) {
        return fail(common::Error::of(common::Error::Kind::Failed, foreign_next_page_message(*next)));
    }
    if (!fetched_.insert(address).second) {
        return fail(common::Error::of(common::Error::Kind::Failed, repeated_next_page_message(*next)));
    }
    if (ahead != next) start(*next);
    return true;
}

}  // namespace skygate::drive
