#include "skygate/drive/account_quota.h"

#include <charconv>
#include <cmath>

#include "common/json/parse.h"
#include "common/json/py_text.h"
#include "common/text/numbers.h"
#include "common/text/size_format.h"
#include "skygate/graph/graph_transport.h"

namespace skygate::drive {

namespace {

using Json = nlohmann::ordered_json;

const Json& member_object(const Json& obj, const char* key, const Json& empty) {
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) return empty;
    return *it;
}

// A text member that is present and non-empty, as text.
std::optional<std::string> filled(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !common::json::is_truthy(*it)) return std::nullopt;
    return common::json::py_str(*it);
}

// A quota number as a whole number; a value of another type counts as absent.
std::optional<int64_t> whole(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
    if (it->is_number_float() && std::isfinite(it->get<double>())) return static_cast<int64_t>(std::trunc(it->get<double>()));
    if (it->is_string()) return common::text::parse_int(it->get_ref<const std::string&>());
    return std::nullopt;
}

// round(x, 1) as the interpreter rounds: the correctly rounded decimal, read back.
double round1(double x) {
    std::string s = common::text::fixed(x, 1);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

Json account_summary(const Json& reply) {
    static const Json empty = Json::object();
    const Json& drive = reply.is_object() ? reply : empty;
    const Json& owner = member_object(drive, "owner", empty);
    const Json& user = member_object(owner, "user", empty);
    const Json& quota = member_object(drive, "quota", empty);

    int64_t total = whole(quota, "total").value_or(0);
    int64_t used = whole(quota, "used").value_or(0);
    int64_t remaining = whole(quota, "remaining").value_or(std::max<int64_t>(total - used, 0));
    int64_t deleted = whole(quota, "deleted").value_or(0);

    std::string email = filled(user, "email")
                            .value_or(filled(user, "userPrincipalName").value_or(filled(user, "id").value_or("Onaylı Hesap")));
    Json out = Json::object();
    out["display_name"] = filled(user, "displayName").value_or("Microsoft OneDrive Kullanıcısı");
    out["email"] = email;
    auto dt = drive.find("driveType");
    out["drive_type"] = dt == drive.end() ? Json("personal") : *dt;
    out["total_human"] = common::text::format_size(total);
    out["used_human"] = common::text::format_size(used);
    out["remaining_human"] = common::text::format_size(remaining);
    out["deleted_human"] = common::text::format_size(deleted);
    out["used_percent"] = total > 0 ? round1(static_cast<double>(used) / static_cast<double>(total) * 100.0) : 0.0;
    return out;
}

common::Result<Json> get_account_and_quota(Engine& engine) {
    graph::GraphRequest req;
    req.endpoint = "/me/drive";
    auto r = graph::graph_request(engine, req);
    if (!r) return common::fail(std::move(r).error());
    return account_summary(*r);
}

}  // namespace skygate::drive
