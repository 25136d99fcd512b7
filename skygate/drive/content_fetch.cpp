/*
 * Builds a plain GET for a content address, with a Range header only when one is asked for, and
 * runs it on a pooled client.
 */
#include "skygate/drive/content_fetch.h"

namespace skygate::drive {

common::Result<common::http::Response> fetch_content(Engine& engine, const std::string& url, double timeout,
                                                     common::http::Sink& sink, std::stop_token stop,
                                                     const std::string& range) {
    common::http::Request req;
    req.method = "GET";
    req.url = url;
    req.headers = {{"User-Agent", "Skorvin-Cloud/1.0"}};
    if (!range.empty()) req.headers.push_back({"Range", range});
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    req.follow_redirects = true;
    req.stop = std::move(stop);
    // The lease lives until the function returns, so the client stays held for the whole streamed
    // transfer.
    auto lease = engine.http().lease();
    return lease->perform(req, sink);
}

}  // namespace skygate::drive
