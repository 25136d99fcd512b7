#include "skygate/account/identity_form.h"

#include "common/json/parse.h"
#include "common/text/unicode.h"

namespace skygate::account {

common::Result<common::http::Response> send_form(common::http::ClientPool& pool, const std::string& url,
                                                 const common::url::Pairs& payload, double timeout) {
    common::http::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = common::url::form_encode(payload);
    req.connect_timeout = timeout;
    req.read_timeout = timeout;
    auto lease = pool.lease();
    return lease->perform(req);
}

common::Result<nlohmann::ordered_json> post_form(common::http::ClientPool& pool, const std::string& url,
                                                 const common::url::Pairs& payload, double timeout) {
    auto r = send_form(pool, url, payload, timeout);
    if (!r) return common::fail(std::move(r).error());
    if (r->status < 200 || r->status >= 300) return common::failed(common::text::utf8_drop_invalid(r->body));
    auto d = common::json::parse_reply(r->body);
    if (!d) return common::failed(std::move(d).error());
    return std::move(*d);
}

}  // namespace skygate::account
