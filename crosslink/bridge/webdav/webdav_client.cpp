#include "crosslink/bridge/webdav/webdav_client.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/fs/unique_fd.h"
#include "common/http/client.h"
#include "common/text/numbers.h"
#include "common/net/status_text.h"
#include "common/stop.h"
#include "crosslink/bridge/webdav/address.h"
#include "crosslink/bridge/webdav/file_receiver.h"
#include "crosslink/bridge/webdav/headers.h"
#include "crosslink/bridge/webdav/multistatus.h"

namespace crosslink::webdav {

namespace {

constexpr double kListTimeout = 20.0;
// A time-out this close to the listing's deadline is the deadline's.
constexpr std::chrono::milliseconds kDeadlineSlack{50};
constexpr double kFolderTimeout = 12.0;
constexpr double kTransferTimeout = 60.0;

common::http::Request request(std::string method, std::string url, std::vector<common::http::Header> headers,
                              double timeout) {
    common::http::Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    return req;
}

bool success(long status) { return status >= 200 && status <= 299; }

// A failed exchange: Kind::Cancelled when its stop was asked, else Kind::Failed.
common::Failure<common::Error> failure(const std::stop_token& stop, std::string message) {
    return common::fail(common::failure_after(stop, std::move(message)));
}

}  // namespace

std::string listing_status_failure(long status) {
    const std::string head = "WebDAV HTTP Hatası (" + common::text::decimal(status) + "): ";
    if (status == 401 || status == 403) return head + "Kullanıcı adı veya uygulama şifresini kontrol edin.";
    if (status == 404) return head + "Klasör veya dosya bulunamadı.";
    const std::string_view phrase = common::net::reason_phrase(static_cast<int>(status));
    return head + (phrase.empty() ? std::string("Sunucu isteği yerine getirmedi.") : std::string(phrase));
}

namespace {

// The file to send, open for reading; an error names the file as the caller gave it.
common::Result<common::UniqueFd> open_upload_file(const std::string& path, std::int64_t& size) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    int err = 0;
    if (!fd) err = errno;
    else if (::fstat(fd.get(), &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    if (err != 0) return common::fail(common::Error::os(err, path));
    size = st.st_size;
    return fd;
}

// The body of a listing's reply, read into the multistatus reader as it arrives. A reply
// outside 200-299 stops the transfer at once: nothing of it is read. `problem` says why the
// receiver stopped a successful one.
struct ListingReceiver : common::http::Sink {
    ListingReceiver(const std::string& folder, const ListingLimits& limits)
        : reader(folder, limits.max_held), limits(limits) {}

    void on_headers(long code, const std::vector<common::http::Header>&) override { status = code; }
    bool on_data(std::string_view piece) override {
        if (!success(status)) return false;
        received += piece.size();
        if (received > limits.max_reply) {
            problem = common::Error::of(common::Error::Kind::Failed, reply_limit_message(limits));
            return false;
        }
        if (auto r = reader.feed(piece); !r) {
            problem = r.error();
            return false;
        }
        return true;
    }

    MultistatusReader reader;
    const ListingLimits& limits;
    long status = 0;
    std::uint64_t received = 0;
    std::optional<common::Error> problem;
};

}  // namespace

common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view remote_path,
                                              std::string_view yandex_base, const ListingLimits& limits,
                                              std::stop_token stop) {
    const std::string folder = listing_folder(remote_path);
    std::string url = request_address(base_url(target, yandex_base), folder);
    if (auto problem = address_problem(url)) return common::fail(std::move(*problem));

    // No body: a PROPFIND without one asks for all properties. A server that moves a folder's
    // address to its form with a trailing "/" is followed there (same origin only).
    auto req = request("PROPFIND", std::move(url), request_headers(target, {{"Depth", "1"}}), kListTimeout);
    req.total_timeout = std::chrono::duration<double>(limits.deadline).count();
    req.stop = std::move(stop);
    req.follow_same_origin = true;
    common::http::Client client;
    ListingReceiver receiver(folder, limits);
    const auto started = std::chrono::steady_clock::now();
    auto reply = client.perform(req, receiver);
    if (receiver.status != 0 && !success(receiver.status))
        return common::failed(listing_status_failure(receiver.status));
    if (receiver.problem) return common::fail(std::move(*receiver.problem));
    if (!reply) {
        // libcurl counts the whole time from its own start and to the millisecond, so it may
        // end the request a moment before this clock says the deadline has passed.
        if (reply.error().kind == common::Error::Kind::Timeout &&
            std::chrono::steady_clock::now() - started + kDeadlineSlack >= limits.deadline)
            return common::failed("WebDAV Bağlantı Hatası: " + deadline_message(limits));
        return failure(req.stop, "WebDAV Bağlantı Hatası: " + reply.error().message);
    }
    if (!success(reply->status)) return common::failed(listing_status_failure(reply->status));
    return receiver.reader.finish();
}

common::Result<std::string> upload(const Target& target, const std::string& local_file,
                                   std::string_view remote_dir, std::string_view yandex_base, std::stop_token stop) {
    const std::string base = base_url(target, yandex_base);
    const std::string folder = upload_folder(remote_dir);
    const std::string name = common::fs::name_of(local_file);
    std::string put_url = request_address(base, folder + "/" + name);
    if (auto problem = address_problem(put_url)) return common::fail(std::move(*problem));

    common::http::Client client;
    if (!folder.empty()) {
        // Only the last level: a missing level above it makes the PUT fail (409), which is
        // reported below. 405 (the folder exists) and every other outcome are fine here.
        auto mkcol = request("MKCOL", request_address(base, folder), request_headers(target), kFolderTimeout);
        mkcol.stop = stop;
        (void)client.perform(mkcol);
    }

    std::int64_t size = 0;
    auto fd = open_upload_file(local_file, size);
    if (!fd) return common::fail(std::move(fd).error());

    auto put = request("PUT", std::move(put_url),
                       request_headers(target, {{"Content-Length", common::text::decimal(size)}}), kTransferTimeout);
    put.body = common::http::FileRegion{fd->get(), 0, size, local_file};
    put.stop = std::move(stop);
    common::Result<common::http::Response> reply = common::fail(common::Error{});
    try {
        reply = client.perform(put);
    } catch (const common::OsError& e) {
        return common::fail(common::Error{common::Error::Kind::Os, e.what(), e.error_number(), e.filename()});
    }
    if (!reply) return failure(put.stop, "WebDAV yükleme hatası: " + reply.error().message);
    if (!success(reply->status))
        return common::failed("WebDAV yükleme hatası: " + common::net::http_status_error(reply->status));
    return "'" + name + "' WebDAV/Yandex hedefine yüklendi.";
}

common::Result<std::string> download(const Target& target, std::string_view remote_file_path,
                                     const std::string& local_dest, std::string_view yandex_base,
                                     std::stop_token stop) {
    std::string url = request_address(base_url(target, yandex_base), download_path(remote_file_path));
    if (auto problem = address_problem(url)) return common::fail(std::move(*problem));

    auto req = request("GET", std::move(url), request_headers(target), kTransferTimeout);
    req.follow_redirects = true;
    req.stop = std::move(stop);
    common::http::Client client;
    FileReceiver receiver(local_dest);
    const auto failed = [&](const std::string& text) { return failure(req.stop, "WebDAV indirme hatası: " + text); };
    try {
        auto reply = client.perform(req, receiver);
        if (!reply) return failed(reply.error().message);
        receiver.finish();
    } catch (const common::OsError& e) {
        return failed(e.what());
    } catch (const std::runtime_error& e) {
        return failed(e.what());
    }
    return "'" + common::fs::name_of(local_dest) + "' indirildi.";
}

}  // namespace crosslink::webdav
