// WebDAV and Yandex Disk targets: a PROPFIND of Depth 0 on the root folder with the target's
// credentials. Google Drive: one listing request with the target's token.
#include "common/http/client.h"
#include "common/http/origin.h"
#include "common/text/unicode.h"
#include "common/xml/document.h"
#include "crosslink/bridge/check/provider_checks.h"
#include "crosslink/bridge/gdrive/listing.h"
#include "crosslink/bridge/webdav/address.h"
#include "crosslink/bridge/webdav/headers.h"

namespace crosslink::check {

namespace {

// The namespace that every WebDAV element below is matched in.
constexpr std::string_view kDav = "DAV:";

// Builds a request that uses Places::timeout for both connecting and reading. The milliseconds
// become fractional seconds, so 2500 ms gives 2.5.
common::http::Request request(std::string method, std::string url, std::vector<common::http::Header> headers,
                              const Places& places) {
    common::http::Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    const double seconds = static_cast<double>(places.timeout.count()) / 1000.0;
    req.connect_timeout = seconds;
    req.read_timeout = seconds;
    return req;
}

// The server as the user knows it: host and port of the address.
std::string server_of(const std::string& url) {
    auto origin = common::http::origin_of(url);
    // When the address cannot be split into an origin, the whole URL is shown instead.
    return origin ? origin->host + ":" + std::to_string(origin->port) : url;
}

// A request that got no HTTP answer at all is reported like any other connection failure, naming
// the URL's host and port.
Outcome exchange_failure(const common::Error& e, const std::string& url, const Places& places) {
    return connection_failure(e.err_no, e.kind == common::Error::Kind::Timeout, server_of(url), e.message,
                              places.timeout);
}

// Whether a multistatus reply of Depth 0 describes a collection.
bool describes_folder(std::string_view body) {
    // A body that does not parse, or that lacks response, prop or resourcetype, counts as "not a
    // folder" rather than as an error.
    auto doc = common::xml::Document::parse(body);
    if (!doc) return false;
    auto response = doc->root().child(kDav, "response");
    if (!response) return false;
    // prop is looked for at any depth under response, since it sits inside propstat.
    auto prop = response->descendant(kDav, "prop");
    if (!prop) return false;
    auto type = prop->child(kDav, "resourcetype");
    return type && type->child(kDav, "collection").has_value();
}

}  // namespace

Outcome check_webdav(const Target& target, std::string_view root, const Places& places) {
    const std::string base = webdav::base_url(target, places.yandex_base);
    // A collection is addressed with its trailing "/": servers that redirect a folder address
    // without it would otherwise answer 301.
    std::string url = webdav::request_address(base, root == "/" ? std::string("/") : std::string(root) + "/");
    // A URL that address_problem rejects is reported before any request is sent.
    if (auto problem = webdav::address_problem(url)) return {Reason::Failed, problem->message};

    common::http::Client client;
    auto reply =
        client.perform(request("PROPFIND", url, webdav::request_headers(target, {{"Depth", "0"}}), places));
    if (!reply) return exchange_failure(reply.error(), url, places);
    const long status = reply->status;
    // 401 and 403 both mean the credentials were refused, reported with the status as the detail.
    if (status == 401 || status == 403) return login_refused("WebDAV HTTP " + std::to_string(status));
    // 409 is taken like 404, as a path that does not exist on the server.
    if (status == 404 || status == 409) return missing_root(root);
    if (status == 207 || status == 200) {
        // A successful answer that does not describe a collection means the path names a file, so
        // the root counts as missing.
        if (!describes_folder(reply->body)) return missing_root(root);
        return {};
    }
    // A server that rejects or does not implement PROPFIND is most likely not a WebDAV server at
    // this address.
    if (status == 405 || status == 501)
        return {Reason::Failed, server_of(url) + " bir WebDAV sunucusu gibi yanıt vermedi (HTTP " +
                                    std::to_string(status) + "): adresi denetleyin."};
    return {Reason::Failed, "WebDAV sunucusu beklenmeyen bir yanıt verdi (HTTP " + std::to_string(status) + ")."};
}

Outcome check_gdrive(const Target& target, const Places& places) {
    // Spaces around the token are stripped, so a token made only of spaces counts as empty.
    const std::string token(common::text::strip(target.secret));
    if (token.empty()) return {Reason::Login, "Google Drive erişim anahtarı (Bearer Token) boş."};
    std::string_view api = places.google_api_base;
    while (!api.empty() && api.back() == '/') api.remove_suffix(1);
    // The token is never sent unless the API address passes credential_may_go_to. The message says
    // that address must be https.
    if (!common::http::credential_may_go_to(api))
        return {Reason::Failed, "Google API adresi bir https adresi olmalı."};
    const std::string url = gdrive::list_address(api);
    common::http::Client client;
    auto reply = client.perform(request("GET", url, {{"Authorization", "Bearer " + token}}, places));
    if (!reply) return exchange_failure(reply.error(), url, places);
    if (reply->status == 401 || reply->status == 403)
        return {Reason::Login, "Google Drive erişim anahtarı kabul edilmedi: süresi dolmuş ya da geçersiz."};
    // Every status outside 200–299, other than 401 and 403 above, is unexpected.
    if (reply->status < 200 || reply->status > 299)
        return {Reason::Failed, "Google Drive beklenmeyen bir yanıt verdi (HTTP " + std::to_string(reply->status) + ")."};
    return {};
}

}  // namespace crosslink::check
