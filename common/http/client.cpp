#include "common/http/client.h"

#include <cxxabi.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>

#include "common/fs/os_error.h"
#include "common/http/curl_handle.h"
#include "common/http/origin.h"
#include "common/stop.h"
#include "common/text/url.h"

namespace common::http {

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kDownloadBuffer = 256 * 1024;
constexpr long kUploadBufferMin = 64 * 1024;
constexpr long kUploadBufferMax = 1024 * 1024;
// The longest wait for the peer between two looks at the transfer; a stop wakes it sooner.
constexpr int kPollMillis = 1000;

// Progress of one hop of one request, shared with libcurl's callbacks.
struct Exchange {
    Sink* sink = nullptr;      // null: the body goes to `body`
    bool may_follow = false;   // a 3xx with Location is followed, not delivered
    bool same_origin = false;  // ... only to the same origin, and never a 303

    long status = 0;
    std::vector<Header> headers;
    bool headers_done = false;   // the blank line after the headers of a final response
    bool following = false;      // this reply is a redirect being followed: its body is dropped
    bool headers_given = false;  // the sink has had on_headers
    std::string body;
    std::int64_t received = 0;
    bool sink_stopped = false;

    const Body* upload = nullptr;
    std::int64_t upload_size = 0;
    std::int64_t upload_pos = 0;
    bool upload_short = false;

    std::exception_ptr failure;  // thrown in a callback, rethrown after the transfer

    const std::stop_token* stop = nullptr;
    bool cancelled = false;  // the stop token ended the transfer

    // Whether the caller asked to stop; notes it for the error. Called between blocks.
    bool stopping() {
        if (!stop->stop_requested()) return false;
        cancelled = true;
        return true;
    }
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    return header_fault(s, {}) == HeaderFault::None;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

long parse_status(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view rest = trim(line.substr(space + 1));
    long status = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    return ec == std::errc() ? status : 0;
}

// Runs a callback's work so that no exception reaches libcurl: it is kept in the exchange
// and `failed` is returned, which makes libcurl stop the transfer.
template <class Work>
size_t guarded(Exchange& ex, size_t failed, Work&& work) {
    try {
        return work();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (...) {
        ex.failure = std::current_exception();
        return failed;
    }
}

// For the header and write callbacks, any count but the one given stops the transfer.
size_t stop_value(size_t len) { return len == 0 ? 1 : 0; }

void give_headers(Exchange& ex) {
    ex.headers_given = true;
    if (ex.sink) ex.sink->on_headers(ex.status, ex.headers);
}

void take_header_line(Exchange& ex, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new response (interim, redirect or final): only the last one's headers count.
        ex.status = parse_status(line);
        ex.headers.clear();
        ex.headers_done = false;
        ex.following = false;
        return;
    }
    if (ex.headers_done) return;  // trailers of a chunked body
    if (line.empty()) {
        if (ex.status >= 100 && ex.status < 200) return;  // interim reply; more follows
        ex.headers_done = true;
        if (ex.may_follow && is_redirect(ex.status) && !(ex.same_origin && ex.status == 303) &&
            has_header(ex.headers, "Location"))
            ex.following = true;
        else
            give_headers(ex);
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !ex.headers.empty()) {
        std::string& value = ex.headers.back().value;  // obsolete line folding
        if (!value.empty()) value += ' ';
        value += trim(line);
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    ex.headers.push_back(Header{std::string(trim(line.substr(0, colon))),
                                std::string(trim(line.substr(colon + 1)))});
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t len = size * count;
    return guarded(ex, stop_value(len), [&] {
        take_header_line(ex, std::string_view(data, len));
        return len;
    });
}

// Makes room for the whole body at its first piece when the reply announces its length
// (bounded, so a false length cannot make us hold memory for nothing).
void reserve_announced(Exchange& ex) {
    constexpr std::uint64_t kMaxReserve = 64u << 20;
    const std::string* length = last_header(ex.headers, "Content-Length");
    if (!length) return;
    std::uint64_t n = 0;
    auto r = std::from_chars(length->data(), length->data() + length->size(), n);
    if (r.ec == std::errc() && n > 0 && n <= kMaxReserve) ex.body.reserve(static_cast<std::size_t>(n));
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t len = size * count;
    if (ex.stopping()) return stop_value(len);
    if (ex.following) return len;
    return guarded(ex, stop_value(len), [&] {
        if (!ex.headers_given) give_headers(ex);
        ex.received += static_cast<std::int64_t>(len);
        if (!ex.sink) {
            if (ex.body.empty()) reserve_announced(ex);
            ex.body.append(data, len);
        } else if (!ex.sink->on_data(std::string_view(data, len))) {
            ex.sink_stopped = true;
            return stop_value(len);
        }
        return len;
    });
}

size_t on_upload_read(char* buffer, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    if (ex.stopping()) return CURL_READFUNC_ABORT;
    const std::int64_t room = static_cast<std::int64_t>(size * count);
    const std::int64_t want = std::min(room, ex.upload_size - ex.upload_pos);
    if (want <= 0) return 0;

    if (const auto* region = std::get_if<FileRegion>(ex.upload)) {
        ssize_t got;
        do {
            got = ::pread(region->fd, buffer, static_cast<size_t>(want), region->offset + ex.upload_pos);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int err = errno;
            return guarded(ex, CURL_READFUNC_ABORT, [&]() -> size_t { throw common::OsError(err, region->path); });
        }
        if (got == 0) {
            ex.upload_short = true;
            return CURL_READFUNC_ABORT;
        }
        ex.upload_pos += got;
        return static_cast<size_t>(got);
    }

    if (const auto* streamed = std::get_if<StreamedBody>(ex.upload)) {
        return guarded(ex, CURL_READFUNC_ABORT, [&]() -> size_t {
            const std::size_t got = streamed->read(buffer, static_cast<std::size_t>(want), ex.upload_pos);
            if (got == 0 || got > static_cast<std::size_t>(want))
                throw std::logic_error("a streamed body gave a wrong count of bytes");
            ex.upload_pos += static_cast<std::int64_t>(got);
            return got;
        });
    }

    std::string_view bytes;
    if (const auto* s = std::get_if<std::string>(ex.upload)) bytes = *s;
    else if (const auto* v = std::get_if<std::string_view>(ex.upload)) bytes = *v;
    std::memcpy(buffer, bytes.data() + ex.upload_pos, static_cast<size_t>(want));
    ex.upload_pos += want;
    return static_cast<size_t>(want);
}

// libcurl rewinds the body when it resends a request on a fresh connection.
int on_upload_seek(void* user, curl_off_t offset, int origin) {
    auto& ex = *static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > ex.upload_size) return CURL_SEEKFUNC_FAIL;
    ex.upload_pos = offset;
    ex.upload_short = false;
    return CURL_SEEKFUNC_OK;
}

std::optional<std::int64_t> body_size(const Body& body) {
    if (const auto* s = std::get_if<std::string>(&body)) return static_cast<std::int64_t>(s->size());
    if (const auto* v = std::get_if<std::string_view>(&body)) return static_cast<std::int64_t>(v->size());
    if (const auto* f = std::get_if<FileRegion>(&body)) return f->length;
    if (const auto* b = std::get_if<StreamedBody>(&body)) return b->length;
    return std::nullopt;
}

Error refused(std::string message) { return Error::of(Error::Kind::Refused, std::move(message)); }

bool web_address(std::string_view url) {
    auto origin = origin_of(url);
    return origin && (origin->scheme == "http" || origin->scheme == "https");
}

// What is wrong with the request before anything is sent, if anything.
std::optional<Error> check_request(const Request& req) {
    if (!is_token(req.method)) return refused("invalid HTTP method '" + req.method + "'");
    if (!web_address(req.url))
        return refused("http ya da https adresi değil: '" + common::url::without_query(req.url) + "'");
    const auto size = body_size(req.body);
    if (size && req.method == "HEAD") return refused("a HEAD request carries no body");
    if (const auto* f = std::get_if<FileRegion>(&req.body))
        if (f->fd < 0 || f->offset < 0 || f->length < 0) return refused("invalid file region for the body");
    for (const Header& h : req.headers) {
        if (auto problem = header_problem(h); !problem.empty()) return refused(problem);
        if (same_name(h.name, "Transfer-Encoding"))
            return refused("Transfer-Encoding is set by the client");
        if (same_name(h.name, "Content-Length") && h.value != std::to_string(size.value_or(0)))
            return refused("Content-Length '" + h.value + "' does not match the body size");
    }
    return std::nullopt;
}

// What became of a transfer that libcurl ended with `rc`, in the user's words (Turkish):
// libcurl's own texts are English and never reach a message.
std::string failure_text(CURLcode rc, long os_errno, const std::string& url) {
    const auto origin = origin_of(url);
    const std::string host = origin ? origin->host : std::string("sunucu");
    const std::string where = origin ? origin->host + ":" + std::to_string(origin->port) : host;
    const std::string cause = os_errno != 0 ? " (" + errno_text(static_cast<int>(os_errno)) + ")" : "";
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST: return "'" + host + "' adı çözülemedi: böyle bir sunucu adı bulunamadı";
        case CURLE_COULDNT_RESOLVE_PROXY: return "vekil sunucunun adı çözülemedi";
        case CURLE_COULDNT_CONNECT:
            return where + " adresine bağlanılamadı: " +
                   (os_errno != 0 ? errno_text(static_cast<int>(os_errno)) : std::string("bağlantı kurulamadı"));
        case CURLE_OPERATION_TIMEDOUT: return where + " zamanında yanıt vermedi (zaman aşımı)";
        case CURLE_SSL_CONNECT_ERROR: return where + " ile güvenli bağlantı kurulamadı";
        case CURLE_PEER_FAILED_VERIFICATION: return where + " sunucusunun sertifikası doğrulanamadı";
        case CURLE_SSL_CACERT_BADFILE: return "güvenilen sertifikalar okunamadı";
        case CURLE_GOT_NOTHING: return where + " yanıt vermeden bağlantıyı kapattı";
        case CURLE_SEND_ERROR: return where + " ile bağlantı gönderirken koptu" + cause;
        case CURLE_RECV_ERROR: return where + " ile bağlantı alırken koptu" + cause;
        case CURLE_PARTIAL_FILE: return where + " yanıtın tamamını göndermeden bağlantıyı kapattı";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return where + " sunucusunun yanıtı anlaşılamadı";
        case CURLE_TOO_MANY_REDIRECTS: return "çok fazla yönlendirme";
        case CURLE_UNSUPPORTED_PROTOCOL: return "desteklenmeyen adres türü: '" + common::url::without_query(url) + "'";
        case CURLE_URL_MALFORMAT: return "geçersiz adres: '" + common::url::without_query(url) + "'";
        case CURLE_WRITE_ERROR: return "gelen veri yazılamadı";
        case CURLE_READ_ERROR: return "gönderilecek veri okunamadı";
        case CURLE_OUT_OF_MEMORY: return "bellek yetmedi";
        default: return where + " ile ağ hatası (libcurl " + std::to_string(static_cast<int>(rc)) + ")" + cause;
    }
}

Error transfer_error(CURLcode rc, CURL* h, const std::string& url, const Exchange& ex) {
    if (ex.cancelled) return cancelled_error();
    if (ex.sink_stopped) return Error::of(Error::Kind::Aborted, "the transfer was stopped by its receiver");
    if (ex.upload_short) {
        const auto& region = std::get<FileRegion>(*ex.upload);
        return Error::of(Error::Kind::Aborted, "'" + region.path + "' ended after " + std::to_string(ex.upload_pos) +
                                                   " of " + std::to_string(ex.upload_size) + " bytes to send");
    }
    long os_errno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    std::string message = failure_text(rc, os_errno, url);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return Error::of(Error::Kind::Timeout, std::move(message));
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return Error::of(Error::Kind::Refused, std::move(message));
        case CURLE_COULDNT_RESOLVE_HOST: return Error{Error::Kind::Network, std::move(message), EAI_NONAME, {}};
        default: return Error{Error::Kind::Network, std::move(message), static_cast<int>(os_errno), {}};
    }
}

// Sets options on a handle and remembers the first one libcurl refused, if any.
class Options {
public:
    explicit Options(CURL* h) : h_(h) {}

    template <class T>
    void set(CURLoption option, T value) {
        if (refused_ == 0 && curl_easy_setopt(h_, option, value) != CURLE_OK) refused_ = static_cast<int>(option);
    }
    bool ok() const { return refused_ == 0; }
    Error error() const { return refused("libcurl refused option " + std::to_string(refused_)); }

private:
    CURL* h_;
    int refused_ = 0;
};

// Everything one hop of `req` needs on the handle, `url` being the address of this hop.
void configure(Options& o, const Request& req, const std::string& url, char* errbuf, Exchange& ex,
               const CurlHeaderList& lines, bool length_unread) {
    const auto size = body_size(req.body);
    o.set(CURLOPT_ERRORBUFFER, errbuf);
    o.set(CURLOPT_URL, url.c_str());
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_FOLLOWLOCATION, 0L);
    o.set(CURLOPT_NOSIGNAL, 1L);
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (req.connect_timeout > 0)
        o.set(CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, std::lround(req.connect_timeout * 1000.0)));
    if (req.read_timeout > 0) {
        o.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        o.set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(req.read_timeout))));
    }
    if (req.total_timeout > 0) o.set(CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(req.total_timeout * 1000.0)));
    o.set(CURLOPT_BUFFERSIZE, kDownloadBuffer);
    o.set(CURLOPT_HEADERFUNCTION, on_header_line);
    o.set(CURLOPT_HEADERDATA, &ex);
    o.set(CURLOPT_WRITEFUNCTION, on_body_data);
    o.set(CURLOPT_WRITEDATA, &ex);

    if (req.method == "HEAD") {
        o.set(CURLOPT_NOBODY, 1L);
    } else if (size) {
        ex.upload = &req.body;
        ex.upload_size = *size;
        o.set(CURLOPT_UPLOAD, 1L);
        o.set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
        o.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
        o.set(CURLOPT_READFUNCTION, on_upload_read);
        o.set(CURLOPT_READDATA, &ex);
        o.set(CURLOPT_SEEKFUNCTION, on_upload_seek);
        o.set(CURLOPT_SEEKDATA, &ex);
        o.set(CURLOPT_UPLOAD_BUFFERSIZE,
              static_cast<long>(std::clamp<std::int64_t>(*size, kUploadBufferMin, kUploadBufferMax)));
    } else if (req.method != "GET") {
        o.set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (length_unread) o.set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    o.set(CURLOPT_HTTPHEADER, lines.get());
}

// libcurl refuses a reply whose Content-Length it cannot read (an empty one, say) before any
// of it reaches us. Such a reply can end only where its connection ends.
bool unreadable_length(CURLcode rc, const char* errbuf, const Exchange& ex) {
    return rc == CURLE_WEIRD_SERVER_REPLY && !ex.headers_given && ex.received == 0 &&
           std::string_view(errbuf).starts_with("Invalid Content-Length");
}

// Wakes the transfer's wait for the peer when a stop is requested (on the requesting thread).
struct Wake {
    CURLM* multi;
    void operator()() const noexcept { curl_multi_wakeup(multi); }
};

// Runs the transfer set up on `easy` to its end through `multi` (whose connection cache keeps
// the connections for the next request), as curl_easy_perform would, and also ends it once
// the exchange's stop token asks: a wait for the peer is woken at once, data in flight stops at
// the next block. The easy handle is back out of the multi handle on return.
CURLcode transfer(CURLM* multi, CURL* easy, Exchange& ex) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    {
        std::optional<std::stop_callback<Wake>> wake;
        if (ex.stop->stop_possible()) wake.emplace(*ex.stop, Wake{multi});
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            bool done = false;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (running == 0) {
                result = CURLE_FAILED_INIT;  // ended without a word: never the case with libcurl
                break;
            }
            if (ex.stopping()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (ex.stopping()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
    }  // the stop callback is gone before the handle leaves the multi handle
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace

struct Client::Impl {
    CurlHandle handle;
    CurlMultiHandle multi;
    std::array<char, CURL_ERROR_SIZE> errbuf{};
};

Client::Client() {
    global_init();
    impl_ = std::make_unique<Impl>();
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Response> Client::perform(const Request& request) { return run(request, nullptr); }

Result<Response> Client::perform(const Request& request, Sink& sink) { return run(request, &sink); }

void Client::renew() {
    impl_->handle = CurlHandle();
    impl_->multi = CurlMultiHandle();  // its cached connections go with it
}

Result<Response> Client::run(const Request& req, Sink* sink) {
    if (auto problem = check_request(req)) return fail(std::move(*problem));
    if (req.stop.stop_requested()) return fail(cancelled_error());

    CURL* h = impl_->handle.get();
    char* errbuf = impl_->errbuf.data();
    const auto size = body_size(req.body);
    const bool anywhere = req.follow_redirects && req.method == "GET";
    const bool same_origin_only = !anywhere && req.follow_same_origin;
    std::string url = req.url;
    std::vector<Header> headers = req.headers;
    // A GET whose reply had a Content-Length that libcurl could not read is sent once more,
    // asking for the connection to close after the reply, which is then read to that close.
    // The header reaches the caller as it came; a caller that needs the length judges it.
    bool length_unread = false;

    for (int hop = 0;; ++hop) {
        Exchange ex;
        if (req.body_buffer != nullptr && !sink) {
            ex.body = std::move(*req.body_buffer);
            ex.body.clear();
        }
        ex.sink = sink;
        ex.may_follow = anywhere || same_origin_only;
        ex.same_origin = same_origin_only;
        ex.stop = &req.stop;

        CurlHeaderList lines;
        for (const Header& hd : headers) {
            if (size && same_name(hd.name, "Content-Length")) continue;  // libcurl sends it
            // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
            lines.append(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
        }
        if (size && !has_header(headers, "Expect")) lines.append("Expect:");
        if (length_unread) lines.append("Connection: close");

        // Reset clears every option but keeps the open connections for reuse. A handle that
        // still refuses an option (state left by some failure) is replaced by a fresh one.
        curl_easy_reset(h);
        errbuf[0] = '\0';
        Options options(h);
        configure(options, req, url, errbuf, ex, lines, length_unread);
        if (!options.ok()) {
            renew();
            h = impl_->handle.get();
            options = Options(h);
            configure(options, req, url, errbuf, ex, lines, length_unread);
            if (!options.ok()) return fail(options.error());
        }

        const CURLcode rc = transfer(impl_->multi.get(), h, ex);
        if (ex.failure || rc != CURLE_OK) {
            // libcurl keeps state of a failed transfer on its handle (after a failed name
            // lookup it refuses some options for good): the next request gets a fresh one.
            Error error = transfer_error(rc, h, url, ex);
            const bool again = !ex.failure && !length_unread && req.method == "GET" && !size &&
                               unreadable_length(rc, errbuf, ex);
            renew();
            if (ex.failure) std::rethrow_exception(ex.failure);
            if (!again) return fail(std::move(error));
            length_unread = true;
            h = impl_->handle.get();
            --hop;
            continue;
        }

        if (!ex.headers_done) {
            // libcurl takes a connection that closes inside a reply's head for the head's end;
            // such a reply is broken, never an answer.
            renew();
            return fail(Error::of(Error::Kind::Network, "'" + common::url::without_query(url) +
                                                            "' bağlantısı yanıtın başlığı gelirken kapandı"));
        }
        if (ex.following) {
            char* target = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
            std::string next(target ? target : "");
            if (same_origin_only && (next.empty() || !same_origin(url, next))) {
                ex.following = false;  // not ours to follow: the redirect is the reply
            } else {
                if (!target)
                    return fail(refused("the redirect from '" + common::url::without_query(url) +
                                        "' names no usable address"));
                if (!web_address(next))
                    return fail(refused("redirect to '" + common::url::without_query(next) + "' refused: not http or https"));
                if (hop == kMaxRedirects)
                    return fail(refused("more than 10 redirects from '" + common::url::without_query(req.url) + "'"));
                url = std::move(next);
                if (!same_origin_only)
                    std::erase_if(headers, [](const Header& hd) { return same_name(hd.name, "Authorization"); });
                continue;
            }
        }

        Response response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        response.url = effective ? effective : url;
        response.headers = std::move(ex.headers);
        response.body = std::move(ex.body);
        response.received = ex.received;
        if (sink && !ex.headers_given) sink->on_headers(response.status, response.headers);
        return response;
    }
}

}  // namespace common::http
