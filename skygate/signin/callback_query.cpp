#include "skygate/signin/callback_query.h"

#include "common/text/url.h"

namespace skygate::signin {

CallbackQuery read_callback_query(std::string_view target) {
    const common::url::Parts parts = common::url::split(target);
    CallbackQuery out;
    out.favicon = parts.path == "/favicon.ico";
    if (out.favicon) return out;
    const common::url::Pairs query = common::url::parse_query(parts.query);
    out.code = common::url::first_value(query, "code");
    out.error = common::url::first_value(query, "error");
    out.error_description = common::url::first_value(query, "error_description");
    out.state = common::url::first_value(query, "state");
    return out;
}

}  // namespace skygate::signin
