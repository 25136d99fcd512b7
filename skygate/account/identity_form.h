#pragma once
// Forms sent to the identity provider's OAuth 2.0 endpoints.
#include <string>

#include <nlohmann/json.hpp>

#include "common/http/client_pool.h"
#include "common/text/url.h"

namespace skygate::account {

struct FormResult {
    bool ok = false;
    nlohmann::ordered_json document;  // success: the reply's JSON
    std::string text;                 // failure: the error reply's body, or the failure's text
};

// One form POST ("Content-Type" "application/x-www-form-urlencoded", the fields in order,
// `timeout` seconds for the connection and for each wait); the reply as it came.
common::Result<common::http::Response> send_form(common::http::ClientPool& pool, const std::string& url,
                                                       const common::url::Pairs& payload, double timeout);

// _post_form: the fields form-encoded in order, POSTed with "Content-Type"
// "application/x-www-form-urlencoded", 20 s for the connection and for each wait.
FormResult post_form(common::http::ClientPool& pool, const std::string& url, const common::url::Pairs& payload,
                     double timeout = 20.0);

}  // namespace skygate::account
