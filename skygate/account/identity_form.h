#pragma once
// Forms sent to the identity provider's OAuth 2.0 endpoints.
#include <string>

#include <nlohmann/json.hpp>

#include "common/http/client_pool.h"
#include "common/text/url.h"

namespace skygate::account {

// One form POST ("Content-Type" "application/x-www-form-urlencoded", the fields in order,
// `timeout` seconds for the connection and for each wait); the reply as it came.
common::Result<common::http::Response> send_form(common::http::ClientPool& pool, const std::string& url,
                                                 const common::url::Pairs& payload, double timeout);

// _post_form: the fields form-encoded in order, POSTed with "Content-Type"
// "application/x-www-form-urlencoded", 20 s for the connection and for each wait. The JSON of
// a 2xx reply; else the error of the exchange, of the 2xx body that is no JSON, or
// (Kind::Failed) the body of the error reply as its message.
common::Result<nlohmann::ordered_json> post_form(common::http::ClientPool& pool, const std::string& url,
                                                 const common::url::Pairs& payload, double timeout = 20.0);

}  // namespace skygate::account
