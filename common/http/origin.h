#pragma once
// The origin (scheme, host, port) of an address, to decide where a credential may go.
#include <optional>
#include <string>
#include <string_view>

namespace common::http {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 without brackets ("::1"); IPv4 in dotted form
    int port = 0;        // the default of the scheme when none is written (http 80, https 443)

    bool operator==(const Origin&) const = default;
};

// Parsed by libcurl's URL parser. nullopt when the address does not parse, has no host, or
// has no port written and none known for its scheme.
std::optional<Origin> origin_of(std::string_view url);

// Both addresses parse and have the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// A credential (a bearer token) may be sent to `url`: it parses and is https, or plain http
// to a loopback address (a local test server).
bool credential_may_go_to(std::string_view url);

// "localhost", an address in 127.0.0.0/8, or ::1 (with or without brackets, also written
// as ::ffff:127.x.y.z).
bool is_loopback_host(std::string_view host);

}  // namespace common::http
