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

FormResult post_form(common::http::ClientPool& pool, const std::string& url, const common::url::Pairs& payload,
                     double timeout) {
    auto r = send_form(pool, url, payload, timeout);
    FormResult out;
    if (!r) {
        out.text = r.error().message;
        return out;
    }
    if (r->status >= 200 && r->status < 300) {
        auto d = common::json::parse_reply(r->body);
        if (!d) {
            out.text = d.error();
            return out;
        }
        out.ok = true;
        out.document = std::move(*d);
        return out;
    }
    out.text = common::text::utf8_drop_invalid(r->body);
    return out;
}

}  // namespace skygate::account
