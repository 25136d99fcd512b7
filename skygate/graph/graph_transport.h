#pragma once
// The one road to Microsoft Graph: a current access token, the address resolved against the
// Graph root, one request, the JSON reply or a Turkish failure text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/http/message.h"
#include "skygate/engine/engine.h"

namespace skygate::graph {

inline constexpr std::string_view kNotSignedIn =
    "Oturum açılmamış. Lütfen 'Hesap & Bağlantı' sekmesinden Microsoft OneDrive hesabınızı bağlayın.";

struct GraphRequest {
    std::string method = "GET";
    std::string endpoint;                 // "/me/drive..." or an absolute address
    std::optional<std::string> data;      // the body, sent unchanged
    std::vector<common::http::Header> headers;  // merged over Authorization and Accept
    double timeout = 25.0;
    // Offered the body of a successful, non-empty reply before it is decoded: when it returns
    // true it has taken the reply (the result is ok, `value` stays null; it may have moved the
    // text away); when false the reply is decoded as usual. For large replies of a known shape
    // that the caller reads faster.
    std::function<bool(std::string& body)> read_body;
};

struct GraphResult {
    bool ok = false;
    nlohmann::ordered_json value;  // success: the decoded reply ({} for an empty body)
    std::string message;           // failure: the Turkish text
    long status = 0;               // the HTTP status when a reply came
};

// _graph_request. Sends each request exactly once. The Bearer token goes only to the origin
// of the configured Graph root, over https or to a loopback address; an absolute address
// elsewhere is sent without it, and a redirect never carries it.
GraphResult graph_request(Engine& engine, const GraphRequest& request);

// The failure text of a Graph or HTTP error reply: "Graph API Hatası (404): ..." or
// "HTTP Hatası (502): <first 240 characters>".
std::string graph_error_message(long status, const std::string& body);

// Where an endpoint is sent: an address beginning with "http" as it is, else the Graph root
// followed by the endpoint.
std::string graph_address(const std::string& graph_base, const std::string& endpoint);

// Whether the Bearer token may go to `address` when the Graph root is `graph_base`.
bool token_may_go_to(const std::string& address, const std::string& graph_base);

}  // namespace skygate::graph
