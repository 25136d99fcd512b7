/*
 * Lists the drive and uploads one file through the Drive HTTP API with a bearer token. Both calls
 * first strip the token and pass the base address through token_base, which can refuse it before
 * any request is built. list sends one GET to list_address and hands the body to read_file_list.
 * upload reads the local file, wraps it with metadata_json and multipart_body, and POSTs it. Each
 * turns a transport failure, a non-2xx status or an unparsable body into the Result the caller
 * shows.
 */
#include "crosslink/bridge/gdrive/gdrive_client.h"

#include <stdexcept>

#include "common/fs/files.h"
#include "common/fs/os_error.h"
#include "common/fs/paths.h"
#include "common/http/client.h"
#include "common/http/origin.h"
#include "common/text/numbers.h"
#include "common/text/unicode.h"
#include "crosslink/bridge/gdrive/listing.h"
#include "crosslink/bridge/gdrive/multipart.h"
#include "common/net/status_text.h"
#include "common/stop.h"

namespace crosslink::gdrive {

namespace {

// Seconds-valued limits, each used as both the connect and the read timeout of its request. The
// upload gets the longer one.
constexpr double kListTimeout = 20.0;
constexpr double kUploadTimeout = 60.0;

// Only 2xx counts as success, so a 3xx redirect reply is a failure and is never followed.
bool success(long status) { return status >= 200 && status <= 299; }

// The base address without its trailing "/", when the token may go there.
common::Result<std::string> token_base(std::string_view api_base) {
    while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
    if (!common::http::credential_may_go_to(api_base))
        return common::fail(
            common::Error::of(common::Error::Kind::Refused, "the Google API address must be an https address"));
    return std::string(api_base);
}

// Always sets the Authorization header, even for an empty token; only list checks for that.
common::http::Request request(std::string method, std::string url, const std::string& token, double timeout) {
    common::http::Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = {{"Authorization", "Bearer " + token}};
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    return req;
}

}  // namespace

common::Result<std::vector<TargetEntry>> list(const Target& target, std::string_view api_base,
                                              std::stop_token stop) {
    const std::string token(common::text::strip(target.secret));
    if (token.empty()) return common::failed("Google Drive erişim anahtarı (Bearer Token) boş.");
    auto base = token_base(api_base);
    if (!base) return common::fail(std::move(base).error());

    common::http::Client client;
    auto req = request("GET", list_address(*base), token, kListTimeout);
    req.stop = std::move(stop);
    auto reply = client.perform(req);
    // The request's stop token goes to failure_after along with the message, so a stopped exchange
    // is reported through it.
    if (!reply)
        return common::fail(common::failure_after(req.stop, "Google Drive Bağlantı Hatası: " + reply.error().message));
    // Every non-2xx status gets the same expired-or-invalid-token text, whatever the reply body
    // says.
    if (!success(reply->status)) {
        return common::failed("Google Drive API Hatası (" + common::text::decimal(reply->status) +
                              "): Token süresi dolmuş veya geçersiz.");
    }
    auto entries = read_file_list(reply->body);
    // Only Failed errors (a body that is not UTF-8 or not JSON) get the connection-error prefix. A
    // Malformed error passes through unchanged.
    if (!entries && entries.error().kind == common::Error::Kind::Failed)
        return common::failed("Google Drive Bağlantı Hatası: " + entries.error().message);
    return entries;
}

common::Result<std::string> upload(const Target& target, const std::string& local_file, std::string_view api_base,
                                   std::stop_token stop) {
    const std::string token(common::text::strip(target.secret));
    auto base = token_base(api_base);
    if (!base) return common::fail(std::move(base).error());

    const std::string name = common::fs::name_of(local_file);
    std::string metadata;
    // metadata_json can reject a name with invalid_argument. This happens before the file is read,
    // so such an upload reads and sends nothing.
    try {
        metadata = metadata_json(name);
    } catch (const std::invalid_argument& e) {
        return common::fail(common::Error::of(common::Error::Kind::Refused, std::string("file name: ") + e.what()));
    }
    std::string bytes;
    try {
        // An OS error keeps its errno and file name, so a missing file reaches the caller as Os
        // with ENOENT.
        bytes = common::fs::read_file(local_file);
    } catch (const common::OsError& e) {
        return common::fail(common::Error{common::Error::Kind::Os, e.what(), e.error_number(), e.filename()});
    } catch (const std::invalid_argument& e) {  // a NUL byte in the path
        return common::fail(common::Error::of(common::Error::Kind::Refused, e.what()));
    }
    auto req = request("POST", *base + "/upload/drive/v3/files?uploadType=multipart", token, kUploadTimeout);
    req.body = multipart_body(metadata, media_type(name), bytes);
    // Frees the separate file buffer once the body holds the bytes, so two copies of a large file
    // are not held during the exchange.
    bytes = std::string();
    // The body variant was just assigned a string, so this std::get cannot throw.
    const auto length = std::get<std::string>(req.body).size();
    req.headers.push_back({"Content-Type", content_type()});
    req.headers.push_back({"Content-Length", common::text::decimal(static_cast<std::int64_t>(length))});
    req.stop = std::move(stop);

    common::http::Client client;
    auto reply = client.perform(req);
    if (!reply) return common::fail(common::failure_after(req.stop, "Google Drive yükleme hatası: " + reply.error().message));
    // The status text comes from http_status_error, for example 401 gives "HTTP Error 401:
    // Unauthorized".
    if (!success(reply->status))
        return common::failed("Google Drive yükleme hatası: " + common::net::http_status_error(reply->status));
    return "'" + name + "' Google Drive'a yüklendi.";
}

}  // namespace crosslink::gdrive
